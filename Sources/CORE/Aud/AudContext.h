#pragma once
// The audio context as the object engine calls it: one context, reached through
// pAudContext, whose operations are virtual. The bodies here are minimal (they do nothing);
// the audio subsystem derives its context from this.

struct sGDBSND;

class cAUDCONTEXT {
public:
    virtual ~cAUDCONTEXT() = default;

    // Advances the context by one frame (unscaled seconds).
    virtual void Update(float) {}
    // Registers a sound loaded while the level runs.
    virtual void RemapWaveTable(sGDBSND*) {}
};

// The one audio context; null while there is none.
extern cAUDCONTEXT* pAudContext;
