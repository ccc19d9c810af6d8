// A level loaded and started from a disc image: the load is recorded over memory with the
// start pass's sync tags, packed as an image, and replayed.

// First: the host file layer's record names collide with the C library's stat macros.
#include "support/ImageBuilderFixture.h"

#include <gtest/gtest.h>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_IO.h"
#include "Host/Memory/HostMemory.h"
#include "QenFixture.h"
#include "support/FakeGfxContext.h"
#include "support/ImageRecorder.h"
#include "support/LevelFileBuilder.h"

namespace {

class LoaderImageTest : public ImageBuilderFixture {
protected:
    void SetUp() override {
        ImageBuilderFixture::SetUp();
        gEvents.clear();
        gOnEvent = nullptr;
        memxInitialize(&pool_, hostMainMemory(), 16 * 1024 * 1024, 16);
        global_ = qenGE_Create(&pool_);
        qenGE_SetCurrent(global_);
        qenBH_Register(5, RecordingEventFnc);
    }
    void TearDown() override {
        Unload();
        qenGE_Destroy(global_);
        memxRelease(&pool_);
        qenBH_Unregister();
        ImageBuilderFixture::TearDown();
    }
    // Loads, starts and ends the level; what it saw.
    struct Seen {
        std::vector<uint32_t> uids; // tag 1, list order
        uint32_t palette0 = 0;
        uint32_t cameraUid = 0;
        int starts = 0;
        bool operator==(const Seen&) const = default;
    };
    Seen Play(sUFO* ufo) {
        Seen seen;
        engine_ = qenIO_Load(&pool_, ufo, 1);
        ufoClose(ufo);
        EXPECT_NE(engine_, nullptr);
        if (!engine_) {
            return seen;
        }
        gEvents.clear();
        qenGL_Start();
        for (const Ev& ev : gEvents) {
            seen.starts += std::get<0>(ev) == QEN_EVENT_STARTGAME;
        }
        for (sQENOBJECT* o = qenOB_GetFirstByTag(1); o; o = qenOB_GetNextByTag(o)) {
            seen.uids.push_back(o->UID);
        }
        seen.palette0 = engine_->Palette[0];
        seen.cameraUid = qenGL_GetCurrentCamera() ? qenGL_GetCurrentCamera()->UID : 0;
        qenGL_End();
        Unload();
        return seen;
    }
    void Unload() {
        if (engine_) {
            qenEN_Release();
            qenEN_Destroy(engine_);
            engine_ = nullptr;
        }
    }

    FakeGfxContext gfx_;
    sMEMX pool_{};
    sGLOBAL_ENGINE* global_ = nullptr;
    sQENENGINE* engine_ = nullptr;
};

TEST_F(LoaderImageTest, LevelReplaysFromTheImageWithTheStartPassTags) {
    LevelFileBuilder lf;
    lf.config({}).palette({0x10203040}).mapSlot(2, "rock").currentTag(1);
    lf.object(QEN_OBJECT_CAMERA).uid(40).camera({1, 2, 3}, {4, 5, 6}, 0, 1).end();
    lf.object(QEN_OBJECT_XNODE).handler(5).uid(41).translation({1, 1, 1}).end();
    lf.object(QEN_OBJECT_XNODE).handler(5).uid(42).end();
    const std::vector<uint8_t> file = lf.bytes();

    ImageRecorder rec;
    sUFO ufo;
    ufoStreamOpen(rec.open(file), &ufo);
    // The memory load: the recording takes its reads, then one tag pair per started object.
    Seen fromMemory = Play(&ufo);
    for (int i = 0; i < fromMemory.starts; ++i) {
        rec.tag("QEN_EVENT_STARTGAME start");
        rec.tag("QEN_EVENT_STARTGAME end");
    }
    rec.tag("level end");
    EXPECT_EQ(fromMemory.starts, 2);
    EXPECT_EQ(fromMemory.uids, (std::vector<uint32_t>{42, 41, 40}));
    EXPECT_EQ(fromMemory.palette0, 0x10203040u);
    EXPECT_EQ(fromMemory.cameraUid, 40u);

    ASSERT_TRUE(openImage(rec.image().build()));
    sStream s;
    ASSERT_EQ(strmOpenFileStream(&s, "any", "rb"), 1);
    ufoStreamOpen(&s, &ufo);
    // An image out of step with the load would stop the program at a tag.
    EXPECT_EQ(Play(&ufo), fromMemory);
    EXPECT_EQ(strmImageTag("level end"), 4);
}

} // namespace
