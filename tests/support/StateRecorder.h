#pragma once
// A behaviour class whose objects write and read records of chosen sizes in each kind of saved
// state, as the save broadcast's handler contract asks, and log every state event they get.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_Basic.h"

class StateRecorderBhv : public ZVBhv_Basic {
public:
    // Kinds of state, in the order of the records.
    enum Kind { GAME, PLAYER, GROUP, LEVEL, SPAWNED, KINDS };

    // A new object reads its spawned record at the size objects of the class write.
    explicit StateRecorderBhv(sQENOBJECT* object) : ZVBhv_Basic(object) {
        records[SPAWNED] = spawnedRecord;
    }
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(StateRecorderBhv)); }

    int OnSaveGameState() override { return Save(GAME, "save game"); }
    int OnLoadGameState() override { return Load(GAME, "load game"); }
    int OnSavePlayerState() override { return Save(PLAYER, "save player"); }
    int OnLoadPlayerState() override { return Load(PLAYER, "load player"); }
    int OnSaveGroupState() override { return Save(GROUP, "save group"); }
    int OnLoadGroupState() override { return Load(GROUP, "load group"); }
    // A spawned object's state goes through its own record only.
    int OnSaveLevelState() override { return IsSpawned() ? 1 : Save(LEVEL, "save level"); }
    int OnLoadLevelState() override { return IsSpawned() ? 1 : Load(LEVEL, "load level"); }
    int SaveLevelStateSpawned() override { return Save(SPAWNED, "save spawned"); }
    int LoadLevelStateSpawned() override { return Load(SPAWNED, "load spawned"); }
    void OnStartGame() override;

    // Each object's name, records (written on save, sized reads on load) and what it read.
    std::string name;
    std::array<std::vector<uint8_t>, KINDS> records;
    std::array<std::vector<uint8_t>, KINDS> read;
    // Run inside the handler of the kind, after the transfer.
    void (*during)(StateRecorderBhv* self, Kind kind) = nullptr;

    // "name: event" for every handler run and start game, in order, across objects.
    static std::vector<std::string> log;
    static std::vector<uint8_t> spawnedRecord;

private:
    int Save(Kind kind, const char* what);
    int Load(Kind kind, const char* what);
};
