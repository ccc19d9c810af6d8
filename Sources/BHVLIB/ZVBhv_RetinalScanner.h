#pragma once
// The retinal scanner device. Only what the player's core calls so far is declared here.

class PlayerDevice_RetinalScanner {
public:
    // Empties the list of scanned retinas.
    void ResetRecords();
};

extern PlayerDevice_RetinalScanner Device_RetinalScanner;
