#pragma once
// The game manager's HUD. Only what the player's core and the game manager call so far is
// declared here.

class ZVBhv_HUDEx_Element_Alert {
public:
    void Open();
    void Close();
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
};
