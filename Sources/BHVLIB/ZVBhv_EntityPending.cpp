// The entity's minimal bodies until the class itself is built: its module replaces this file.

#include "BHVLIB/ZVBhv_Entity.h"

int ZVBhv_Entity::OnActivate() {
    const int r = ZVBhv_Basic::OnActivate();
    EntityFlags |= ZVBHV_ENTITY_ACTIVE;
    return r;
}

int ZVBhv_Entity::OnDeactivate() {
    const int r = ZVBhv_Basic::OnDeactivate();
    EntityFlags &= ~uint32_t(ZVBHV_ENTITY_ACTIVE);
    return r;
}

void ZVBhv_Entity::SetVisibilityCoef(float) {
    VisibilityCoef = 1.0f;
}
