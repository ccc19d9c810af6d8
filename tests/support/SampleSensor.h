#pragma once
// The sample level's proximity sensor: a post of three bouncing rings standing on the third
// room's floor south of its middle line, reporting to the alarm's manager (support/
// SampleSecurity.h), which is also the manager whose level it shows. It hums; its blips are
// named in its setup; its see-through column uses the map "FX_SENSORCOLUMN". The hum and the
// blips are tones of our own ADPCM encoder, kept in the level's shared data with the post's
// model.

#include <cstdint>
#include <vector>

#include "support/GdbBuilder.h"

class LevelFileBuilder;
class TextureBankBuilder;
struct LevelFileLoad;
struct ObjectStartLoad;

constexpr uint32_t kSampleSensorUid = 84;
constexpr uint32_t kSampleProbeUid = 85;
// The probe's place: 7.5 above the floor, so the sensor's downward ground ray (7 to 8 below
// it) meets the floor.
constexpr float kSampleProbeAt[3] = {950, -110, 7.5f};
// The post's box (middle, half sizes) among the level's static places: it stands from 0.5 to
// 13.5 above the floor.
constexpr float kSampleProbeBox[2][3] = {{kSampleProbeAt[0], kSampleProbeAt[1], 7}, {3, 3, 6.5f}};
// The sensor's range before its factor of 20 (its default): it perceives within 20 units.
constexpr float kSampleSensorRange = 2.0f;
constexpr float kSampleSensorReach = kSampleSensorRange * 20.0f / 2.0f;
constexpr const char* kSampleProbeSceneName = "SENSOR_POST";
constexpr const char* kSampleSensorHumName = "SENSOR_HUM";
constexpr const char* kSampleSensorBlipName = "SENSOR_BLIP";
constexpr const char* kSampleSensorAlarmName = "SENSOR_ALARM";
// Where the post's scene and the three tones sit in the level's shared data, in that order.
constexpr int kSampleSensorFirstShared = 8;
constexpr int kSampleSensorShared = 4;
// The colours (0xRRGGBB) of the post's two materials: its dark body and its light bands.
constexpr uint32_t kSampleProbeColours[2] = {0x303840, 0x50E0F0};

std::vector<GdbIndexEntry> sampleSensorIndex();
// The shared-data entries of the post's scene and the tones, and the database loads they make.
std::vector<LevelFileLoad> sampleSensorData(LevelFileBuilder& lf);
// The post (a model without behaviour) and the sensor on a node above it.
void sampleSensorObjects(LevelFileBuilder& lf, uint32_t manager);
// The column's map, loaded by the sensor's start; its picture goes into the bank.
ObjectStartLoad sampleSensorStartLoad(TextureBankBuilder& bank);
// The tones' samples (22,050 Hz), as encoded: the looping hum, the blip and the alarm blip.
std::vector<int16_t> sampleSensorTone(int which);
