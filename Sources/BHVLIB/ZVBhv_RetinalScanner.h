#pragma once
// The retinal scanner device. Only what the player's core calls so far is declared here.

struct sQENOBJECT;

class PlayerDevice_RetinalScanner {
public:
    // Records an object's retina as scanned.
    void AddRecord(sQENOBJECT* object);
    // Empties the list of scanned retinas.
    void ResetRecords();
};

extern PlayerDevice_RetinalScanner Device_RetinalScanner;
