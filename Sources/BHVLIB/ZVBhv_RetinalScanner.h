#pragma once
// The retinal scanner device. Only what the player's core calls so far is declared here.

struct sQENOBJECT;

class PlayerDevice_RetinalScanner {
public:
    // Records an object's retina as scanned.
    void AddRecord(sQENOBJECT* object);
    // Empties the list of scanned retinas.
    void ResetRecords();
    // The scanner's own view, drawn by the HUD while it is in use.
    void Draw();
};

extern PlayerDevice_RetinalScanner Device_RetinalScanner;
