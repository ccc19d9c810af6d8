#pragma once
// Test fixture for code that reads a disc image: a fresh host root per test, the program in
// host mode (no drive wait), and every image, fault hook and teaser cleared afterwards.
//
//   TEST_F(ImageBuilderFixture, Reads) {
//       ASSERT_TRUE(openImage(ImageBuilder().bytes(data).build()));
//       ...
//   }

#include "CORE/BLib/StreamImagePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Kernel/FileIo.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class ImageBuilderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = ImageBuilder::tempFolder();
        ASSERT_FALSE(folder_.empty());
        hostSetHostRoot(folder_.c_str());
        savedPath_ = g_CurrentPath;
        g_CurrentPath = 0;
    }
    void TearDown() override {
        strmCloseImage();
        hostFileIoSetFaults(nullptr);
        hostSetHostRoot(nullptr);
        g_CurrentPath = savedPath_;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // Writes the bytes as a file of the host root.
    void putFile(const char* name, const std::vector<uint8_t>& data) {
        ASSERT_TRUE(ImageBuilder::writeFile(folder_ + "/" + name, data));
    }
    // Writes the image as "image.bin" and opens it for reading.
    bool openImage(const std::vector<uint8_t>& image) {
        putFile("image.bin", image);
        return strmOpenImage("host0:image.bin", 0) == 1;
    }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    uint8_t savedPath_ = 1;
};
