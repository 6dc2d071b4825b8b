// Reading a capture's folder: the frames in order, and every kind of bad folder refused
// with a message naming the folder or the file.
#include <filesystem>
#include <string>
#include <vector>

#include "frame_folder.h"
#include "png_frames.h"
#include "scene_ranges.h"

namespace fs = std::filesystem;

namespace {

using FrameFolderTest = PngFolderTest;

// Calls listFrames, readFrame and loadScenes directly, without running the program. Each test
// writes its own files into the fixture's folder, then checks the returned bool together with what
// was filled in: the data on success, or on failure a message that names the culprit. The frame
// list holds paths that go straight to readFrame, so the first test follows a folder all the way
// to its pixels.
TEST_F(FrameFolderTest, ListsFramesInOrderAndIgnoresOtherFiles) {
    // Written out of order, so that creation order cannot pass for sorted order.
    for (const char* name : {"00002.png", "00000.png", "00001.png"}) writePng(name, 8, 6);
    writeText("audio.wav", "RIFF");
    writeText("flashes.csv", "second");
    FrameFolder frames;
    std::string error;
    ASSERT_TRUE(listFrames(dir.string(), &frames, &error)) << error;
    ASSERT_EQ(frames.files.size(), 3u);
    EXPECT_EQ(fs::path(frames.files[2]).filename(), "00002.png");
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(readFrame(frames.files[0], &rgb, &w, &h, &error)) << error;
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(rgb.size(), 8u * 6 * 3);
    // writePng got no grey level here, so this is its default, read back unchanged.
    EXPECT_EQ(rgb[0], 128);
}

TEST_F(FrameFolderTest, RefusesBadFoldersNamingWhatIsWrong) {
    FrameFolder frames;
    std::string error;
    // Empty.
    EXPECT_FALSE(listFrames(dir.string(), &frames, &error));
    EXPECT_NE(error.find(dir.string()), std::string::npos) << error;
    EXPECT_NE(error.find("no frames"), std::string::npos) << error;
    // Not there.
    EXPECT_FALSE(listFrames((dir / "nothing").string(), &frames, &error));
    // The folder's own path comes up in the earlier message too; the missing subfolder's name
    // shows that this call set a new one.
    EXPECT_NE(error.find("nothing"), std::string::npos) << error;
    // A gap: 00001.png is missing.
    writePng("00000.png", 8, 6);
    // The message has to name the absent 00001.png, not 00002.png, the file found in its place.
    writePng("00002.png", 8, 6);
    EXPECT_FALSE(listFrames(dir.string(), &frames, &error));
    EXPECT_NE(error.find("00001.png"), std::string::npos) << error;
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST_F(FrameFolderTest, RefusesAnUnreadablePngNamingIt) {
    writeText("00000.png", "not a picture");
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    std::string error;
    EXPECT_FALSE(readFrame((dir / "00000.png").string(), &rgb, &w, &h, &error));
    EXPECT_NE(error.find("00000.png"), std::string::npos) << error;
}

TEST_F(FrameFolderTest, ReadsTheProgramsSceneListInEitherShape) {
    // Objects sit under a "scenes" key, and "still" is present in only one of them, so it has to
    // be optional. The other shape is a bare list of name, first and last.
    writeText("objects.json",
              "{\"scenes\": [{\"name\": \"opening\", \"first\": 0, \"last\": 128, \"still\": 72},\n"
              "              {\"name\": \"glow\", \"first\": 128, \"last\": 400.5}]}");
    writeText("arrays.json", "[[\"opening\", 0, 128], [\"glow\", 128, 400]]");
    // This entry has no "last", so the scene's end is unknown and the load must fail.
    writeText("broken.json", "[{\"name\": \"opening\", \"first\": 0}]");
    for (const char* name : {"objects.json", "arrays.json"}) {
        std::vector<SceneRange> scenes;
        std::string error;
        ASSERT_TRUE(loadScenes((dir / name).string(), &scenes, &error)) << name << ": " << error;
        ASSERT_EQ(scenes.size(), 2u);
        // Both scenes list beat 128, one as its end and the other as its start. A range includes
        // its first beat but not its last, so 127.9 is still "opening" and 128.0 is already
        // "glow".
        EXPECT_EQ(sceneAt(scenes, 127.9), "opening");
        EXPECT_EQ(sceneAt(scenes, 128.0), "glow");
    }
    std::vector<SceneRange> scenes;
    std::string error;
    EXPECT_FALSE(loadScenes((dir / "broken.json").string(), &scenes, &error));
    EXPECT_NE(error.find("broken.json"), std::string::npos) << error;
}

}  // namespace
