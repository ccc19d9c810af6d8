// Tag links: one list of objects per tag, and the chain of used tags in ascending order.

#include "CORE/Qen/Qen.h"

#include "CORE/BLib/Hlp.h"

// Keeps objects in doubly linked lists by tag, and links the tags in use into an ascending chain
// so that unused ones can be passed over. Adding puts the object at the head of its tag's list and
// joins the tag to the chain if the list was empty; removing undoes both. A tag outside the chain
// must hold -1 in NextUsed, because adding searches by that mark. Only qenTM_SetObjectTag checks
// the tag's range.
void qenTM_AddToTagLinks(sQENOBJECT* object, int16_t tag) {
    sQENENGINE* e = qenEngine;
    sQENTAG* tags = e->pTags;
    sQENTAG& entry = tags[tag];
    object->Tag = tag;
    object->pPrev = nullptr;
    object->pNext = entry.pFirst;
    const bool wasUsed = entry.pFirst != nullptr;
    if (entry.pFirst) {
        entry.pFirst->pPrev = object;
    }
    entry.pFirst = object;

    if (e->FirstTag < 0) {
        e->FirstTag = e->LastTag = tag;
        entry.PrevUsed = entry.NextUsed = -1;
        return;
    }
    if (wasUsed) {
        return;
    }
    if (tag <= e->FirstTag) {
        tags[e->FirstTag].PrevUsed = tag;
        entry.PrevUsed = -1;
        entry.NextUsed = e->FirstTag;
        e->FirstTag = tag;
    } else if (tag >= e->LastTag) {
        tags[e->LastTag].NextUsed = tag;
        entry.NextUsed = -1;
        entry.PrevUsed = e->LastTag;
        e->LastTag = tag;
    } else {
        // Walks down to the nearest tag in use, which exists because FirstTag is below. With 2, 5
        // and 9 in use, adding 7 passes 6 and stops at 5, giving 5, 7, 9.
        int16_t below = int16_t(tag - 1);
        while (tags[below].NextUsed == -1) {
            --below;
        }
        entry.PrevUsed = below;
        entry.NextUsed = tags[below].NextUsed;
        tags[entry.NextUsed].PrevUsed = tag;
        tags[below].NextUsed = tag;
    }
}

void qenTM_RemoveFromTagLinks(sQENOBJECT* object) {
    sQENENGINE* e = qenEngine;
    sQENTAG* tags = e->pTags;
    const int16_t tag = object->Tag;
    sQENTAG& entry = tags[tag];
    if (object->pPrev) {
        object->pPrev->pNext = object->pNext;
    } else if (entry.pFirst == object) {
        entry.pFirst = object->pNext;
    }
    if (object->pNext) {
        object->pNext->pPrev = object->pPrev;
    }
    object->pPrev = object->pNext = nullptr;
    if (entry.pFirst) {
        return;
    }
    // When the last used tag empties, both ends become -1, which adding takes as an empty chain.
    if (e->FirstTag == tag) {
        e->FirstTag = entry.NextUsed;
    }
    if (e->LastTag == tag) {
        e->LastTag = entry.PrevUsed;
    }
    if (entry.PrevUsed != -1) {
        tags[entry.PrevUsed].NextUsed = entry.NextUsed;
    }
    if (entry.NextUsed != -1) {
        tags[entry.NextUsed].PrevUsed = entry.PrevUsed;
    }
    entry.PrevUsed = entry.NextUsed = -1;
}

int16_t qenTM_SetObjectTag(sQENOBJECT* object, int16_t tag) {
    if (!object || !qenEngine || tag < 0 || tag >= qenEngine->Config.TagCount) {
        hlpERROR("\"Bad tag\" %d", tag);
        return -1;
    }
    // Removal finds the old list through object->Tag, so it must run before adding overwrites that
    // field.
    qenTM_RemoveFromTagLinks(object);
    qenTM_AddToTagLinks(object, tag);
    return tag;
}

int qenTM_GetChainLenght(int16_t tag) {
    int count = 0;
    for (sQENOBJECT* o = qenOB_GetFirstByTag(tag); o; o = o->pNext) {
        ++count;
    }
    return count;
}
