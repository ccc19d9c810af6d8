#pragma once
// The graphics operations the shell's level loop, level cycle and launcher call, reached
// through one table so that tests can record them. The shell's own table forwards to the
// graphics context and the texture code.

#include <cstdint>

struct MTH_VECTOR3;
struct sMEMX;
struct sISPHEADER;
class CIDisplay;
class CPS2_Texture;

class cSHELLSERVICES {
public:
    virtual ~cSHELLSERVICES() = default;

    // Frame of the platform graphics context.
    virtual void DelMorOnBeginScene();
    virtual void BeginGfxTask();
    virtual void EndGfxTask();
    virtual int BlitAndFlip();
    virtual void SetDevCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float roll, float fov);
    virtual void ClearDevCamera();
    virtual int Draw2DTextRect(int slot, int x, int y, int w, int h, signed char flags, float u,
                               float v);
    // The frame-buffer display; null while there is none.
    virtual CIDisplay* Display();

    // Level loading.
    virtual void UpdateLoadingBar(int percent);
    virtual void LoadLoadingScreen(CIDisplay* display, const char* imagePath, void* buffer);
    // Reads the level's bank; false when there is none (the level then loads without).
    virtual bool LoadTextureBank(const char* imagePath, uint32_t frontSize, sMEMX* pool);
    virtual void SetNativeShadowMap(sISPHEADER* world, int index, CPS2_Texture* map);
    virtual int ScreenDump(const char* path);
    // A level has been released and its pool is about to be emptied: what the pool still
    // holds then is what the level's release left in it.
    virtual void LevelReleased(sMEMX* /*levelPool*/) {}

    // Game flow: the launcher's reset of the game settings (language 0, volumes 1.0, the two
    // following values 0.5, subtitles off) and their copy into the game-state save buffer.
    virtual void ResetGameSettings();
};

cSHELLSERVICES* shellServices();
// Installs a table (null: the shell's own); returns the previous one.
cSHELLSERVICES* shellSetServices(cSHELLSERVICES* services);
