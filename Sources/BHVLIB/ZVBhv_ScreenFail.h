#pragma once
// The screen that ends a failed mission: it freezes the level, fades picture and sound out,
// plays the level's game-over movie and lets the player restart the level or leave it. The
// game manager asks it first in each of its passes and stops its own work while it runs.

#include <cstdint>

constexpr int SCREENFAIL_MOVIE_NAME_SIZE = 128;
// The movie path's room: a two-character language prefix, the name and its terminator.
constexpr int SCREENFAIL_MOVIE_PATH_SIZE = 32;

enum : int32_t {
    SCREENFAIL_IDLE = 0,
    SCREENFAIL_FADING = 1,
    SCREENFAIL_MOVIE = 2,
    SCREENFAIL_MENU = 3,
};

class CScreenFail {
public:
    void Start();
    void Activate(int fadeOut);
    // Each answers non-zero while the screen owns the frame.
    int Update(float dt);
    int BeforeDraw();
    int Draw();
    int AfterDraw();
    void SetMovieNum(int number);
    // Keeps the name's first 127 characters.
    void SetMovieName(int number, const char* name);
    void Continue();
    void Quit();

    int32_t State = SCREENFAIL_IDLE;
    float FadeLevel = 0.0f;
    float FadeSpeed = 0.5f;
    float SavedVolume = 1.0f;
    float BlinkPhase = 0.0f;
    int32_t Selection = 0;
    char MovieName[SCREENFAIL_MOVIE_NAME_SIZE] = {};

private:
    void PlayMovieAndChoose();
    // Set once the fade has lowered the audio context's global volume.
    bool VolumeLowered = false;
};

// The in-game menus' restart and leave: the level switch without saving anything.
void __GM_GameContinue();
void __GM_GameQuit();

// The movie's language prefix by the game data's language; "E_" for a language no prefix has.
const char* screenFailLanguagePrefix(int language);
