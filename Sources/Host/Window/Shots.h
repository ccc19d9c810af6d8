#pragma once
// Pictures of chosen vertical blanks, so a person can see what the program shows without a
// window: as each chosen blank comes, what the display shows is written to a folder as a PNG
// file named after the blank (shot-000600.png). Blanks are counted as the scripted pad counts
// them, so a pad script and a list of shots describe one run.

#include <cstdint>
#include <string>
#include <vector>

class GsFeed;
class HostGs;

class HostShots {
public:
    // The blank numbers, separated by spaces or commas, and the folder (made when missing).
    // False, with a trace naming what is wrong, for an empty or unreadable list or a folder
    // that cannot be made.
    bool configure(const char* folder, const char* list);
    bool active() const { return !due_.empty(); }
    // Shots not yet taken.
    size_t left() const { return due_.size() - next_; }

    // Takes the shots from the GS behind the feed, at the blanks the game sends.
    void attach(HostGs& gs, GsFeed& feed);
    // Called on the game's thread, once, when the last shot is written (status 0) or one could
    // not be written (status 1, traced with the file's name).
    void setDoneHandler(void (*handler)(int status, void* user), void* user) {
        onDone_ = handler;
        doneUser_ = user;
    }

    // At blank number `count`: writes its shot when one is due. Returns the run's status once
    // every shot is written or one failed, -1 while shots are still to come.
    int take(uint32_t count);

    // The file a blank's shot is written to.
    std::string path(uint32_t count) const;

private:
    static void onVsyncSent(void* user);
    std::string folder_;
    std::vector<uint32_t> due_; // ascending, no repeats
    size_t next_ = 0;
    bool told_ = false; // the done handler has had the status
    HostGs* gs_ = nullptr;
    GsFeed* feed_ = nullptr;
    void (*onDone_)(int, void*) = nullptr;
    void* doneUser_ = nullptr;
};
