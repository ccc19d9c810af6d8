#pragma once
// The game manager's HUD. Only what the player's core and the game manager call so far is
// declared here.

class ZVBhv_HUDEx_Element_Alert {
public:
    void Open();
    void Close();
    // The security manager's level: -1 warnings, 0 calm, 1 and 2 an alarm runs.
    void Set(int level);
};
// The life gauge and the battery gauge show a ratio 0..1; the battery's blinks when it drops.
class ZVBhv_HUDEx_Element_Life {
public:
    void Open();
    void Close();
    void Set(float ratio);
};
class ZVBhv_HUDEx_Element_Battery {
public:
    void Open();
    void Close();
    void Set(float ratio);
};
class ZVBhv_HUDEx_Element_Map {
public:
    void Open();
    void Close();
};
class ZVBhv_HUDEx_Element_Weapons {
public:
    void Open();
    void Close();
};
class ZVBhv_HUDEx_Element_Devices {
public:
    void Open();
    void Close();
};

class ZVBhv_HUDEx {
public:
    void Hide();
    void Show();
    void OnStartGame();
    void OnUpdate(float dt);
    void OnDraw();
    void OnAfterDraw();
    void OnEndGame();

    ZVBhv_HUDEx_Element_Alert Alert;
    ZVBhv_HUDEx_Element_Map Map;
    ZVBhv_HUDEx_Element_Weapons Weapons;
    ZVBhv_HUDEx_Element_Devices Devices;
    ZVBhv_HUDEx_Element_Life Life;
    ZVBhv_HUDEx_Element_Battery Battery;
};
