#pragma once
// The game manager's HUD. Only what the player's core calls so far is declared here.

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

    ZVBhv_HUDEx_Element_Alert Alert;
    ZVBhv_HUDEx_Element_Map Map;
    ZVBhv_HUDEx_Element_Weapons Weapons;
    ZVBhv_HUDEx_Element_Devices Devices;
};
