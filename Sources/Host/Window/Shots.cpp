/*
 * Writes a PNG of the GS read-out at chosen vertical blanks. configure turns the list into
 * ascending due_ numbers, with next_ marking the first still to come; attach hooks the feed, and
 * at each blank sent the hook hands the current count to take. take drains the feed before it
 * reads the GS, so the two must be attached before a shot falls due. The outcome goes to the done
 * handler once.
 */
#include "Host/Window/Shots.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "Host/Console/HostTrace.h"
#include "Host/Gs/GsFeed.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"

bool HostShots::configure(const char* folder, const char* list) {
    HostHeapScope heap;
    due_.clear();
    next_ = 0;
    told_ = false;
    if (!folder || !*folder || !list) {
        hostERROR("Shots: a folder and a list of blanks are needed");
        return false;
    }
    const char* p = list;
    while (*p) {
        if (*p == ' ' || *p == ',') {
            ++p;
            continue;
        }
        char* end = nullptr;
        errno = 0;
        const unsigned long n = std::strtoul(p, &end, 10);
        // Each entry must be a number from 1 to 4294967295 with a separator or the end right after
        // it: "600x" stops at the x and rejects the whole list.
        if (end == p || errno != 0 || n == 0 || n > 0xFFFFFFFFul ||
            (*end && *end != ' ' && *end != ',')) {
            hostERROR("Shots: \"%s\" is no list of blank numbers", list);
            due_.clear();
            return false;
        }
        due_.push_back(uint32_t(n));
        p = end;
    }
    if (due_.empty()) {
        hostERROR("Shots: the list of blanks is empty");
        return false;
    }
    std::sort(due_.begin(), due_.end());
    // unique removes only neighbouring repeats, so the sort has to come first.
    due_.erase(std::unique(due_.begin(), due_.end()), due_.end());
    if (::mkdir(folder, 0777) != 0 && errno != EEXIST) {
        hostERROR("Shots: the folder %s cannot be made (%s)", folder, std::strerror(errno));
        due_.clear();
        return false;
    }
    folder_ = folder;
    return true;
}

std::string HostShots::path(uint32_t count) const {
    char name[32];
    std::snprintf(name, sizeof name, "/shot-%06u.png", count);
    return folder_ + name;
}

void HostShots::attach(HostGs& gs, GsFeed& feed) {
    gs_ = &gs;
    feed_ = &feed;
    feed.setSenderVsyncHook(onVsyncSent, this);
}

int HostShots::take(uint32_t count) {
    if (next_ >= due_.size()) {
        return 0;
    }
    if (count < due_[next_]) {
        return -1;
    }
    HostHeapScope heap;
    // Everything sent before this blank is drawn, and the field about to flip is what the
    // display shows.
    feed_->sync();
    const GsFrame frame = gs_->readOut();
    const std::string file = path(count);
    if (!gsWritePng(file.c_str(), frame)) {
        hostERROR("Shots: %s cannot be written", file.c_str());
        return 1;
    }
    hostTrace2("Shots: %s", file.c_str());
    // Passes over all numbers up to this blank: with 100 and 101 due and a first call at 101, one
    // picture is written and both count as taken.
    while (next_ < due_.size() && due_[next_] <= count) {
        ++next_;
    }
    return next_ >= due_.size() ? 0 : -1;
}

void HostShots::onVsyncSent(void* user) {
    auto& shots = *static_cast<HostShots*>(user);
    if (shots.told_) {
        return;
    }
    const int status = shots.take(hostVblankCount());
    if (status >= 0 && shots.onDone_) {
        shots.told_ = true;
        shots.onDone_(status, shots.doneUser_);
    }
}
