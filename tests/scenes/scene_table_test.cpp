// The scene table's list of the show's parts: the parts cover the show from beat 0 to
// 400 without gap or overlap, each still lies inside its part, and the scenes each part
// names are the ones the Timeline draws there, from its first beat to just below its end.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "scenes/scene_list.h"
#include "shell/scene_params.h"

namespace {

// The names a part lists, joined as enabledSceneNames() joins them.
std::string listedScenes(const ShowPart& part) {
    std::string names;
    for (int s = 0; s < MAX_SCENES_PER_PART && part.scenes[s]; ++s) {
        if (s) names += '+';
        names += part.scenes[s];
    }
    return names;
}

TEST(SceneTable, PartsCoverTheShowInOrderWithTheirStillsInside) {
    int count = 0;
    const ShowPart* parts = showParts(&count);
    ASSERT_GT(count, 0);
    EXPECT_EQ(parts[0].firstBeat, 0.0f);
    EXPECT_EQ(parts[count - 1].lastBeat, 400.0f);
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        const ShowPart& part = parts[i];
        SCOPED_TRACE(part.name);
        EXPECT_TRUE(names.insert(part.name).second) << "two parts have this name";
        EXPECT_LT(part.firstBeat, part.lastBeat);
        if (i > 0) {
            EXPECT_EQ(part.firstBeat, parts[i - 1].lastBeat) << "a gap or an overlap before it";
        }
        EXPECT_GE(part.stillBeat, part.firstBeat);
        EXPECT_LT(part.stillBeat, part.lastBeat);
    }
}

TEST(SceneTable, EachPartNamesKnownScenesInDrawingOrder) {
    int sceneCount = 0;
    const char* const* order = sceneNames(&sceneCount);
    int count = 0;
    const ShowPart* parts = showParts(&count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(parts[i].name);
        ASSERT_NE(parts[i].scenes[0], nullptr) << "a part draws no scene";
        int previous = -1;
        for (int s = 0; s < MAX_SCENES_PER_PART && parts[i].scenes[s]; ++s) {
            int at = 0;
            while (at < sceneCount && std::string(order[at]) != parts[i].scenes[s]) ++at;
            ASSERT_LT(at, sceneCount) << "'" << parts[i].scenes[s] << "' is no scene of the drawing order";
            EXPECT_GT(at, previous) << "'" << parts[i].scenes[s] << "' is listed out of drawing order";
            previous = at;
        }
    }
}

// The beats of a part where the Timeline must draw exactly its scenes: its first beat,
// its still and the last float below its end (the last part draws beat 400 too).
std::vector<float> checkedBeats(const ShowPart& part, bool lastPart) {
    std::vector<float> beats = {part.firstBeat, part.stillBeat, std::nextafter(part.lastBeat, 0.0f)};
    if (lastPart) beats.push_back(part.lastBeat);
    return beats;
}

TEST(SceneTable, TheTimelineDrawsEachPartsScenesThroughoutIt) {
    int count = 0;
    const ShowPart* parts = showParts(&count);
    const SceneParamsRecord saved = SceneParams;
    SceneParams = SceneParamsRecord{};
    EXPECT_EQ(enabledSceneNames(), "") << "a scene is on before the first frame";
    // Each beat from the start-up values, and all of them in order on one record as a
    // running show reaches them: what an earlier step left must not change a part.
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "one show running forward" : "each beat from the start-up values");
        SceneParams = SceneParamsRecord{};
        for (int i = 0; i < count; ++i) {
            for (float beat : checkedBeats(parts[i], i + 1 == count)) {
                if (!running) SceneParams = SceneParamsRecord{};
                Timeline(beat);
                EXPECT_EQ(enabledSceneNames(), listedScenes(parts[i]))
                    << "part '" << parts[i].name << "' at beat " << beat;
            }
        }
    }
    SceneParams = saved;
}

// The parts begin where the Timeline changes which scenes it draws (or the tubes' look),
// and nowhere else does it: stepping through the show finds exactly the parts' first
// beats, which are where Page Up and Page Down land.
TEST(SceneTable, PartsBeginWhereTheTimelineChangesItsScenes) {
    const SceneParamsRecord saved = SceneParams;
    auto scenesAt = [](float beat) {
        Timeline(beat);
        const SceneParamsRecord& p = SceneParams;
        return std::vector<bool>{p.OpeningSceneEnabled, p.ParticleSceneEnabled, p.TileSceneEnabled,
                                 p.UfoSceneEnabled, p.ParticleScene2Enabled, p.SimaSceneEnabled,
                                 p.FinaleEnabled, p.ParticleSceneTextured};
    };
    std::vector<float> changes = {0.0f};
    std::vector<bool> previous = scenesAt(0.0f);
    for (float beat = 0.25f; beat <= 400.0f; beat += 0.25f) {
        std::vector<bool> now = scenesAt(beat);
        if (now != previous) changes.push_back(beat);
        previous = now;
    }
    SceneParams = saved;
    int count = 0;
    const ShowPart* parts = showParts(&count);
    std::vector<float> firstBeats;
    for (int i = 0; i < count; ++i) firstBeats.push_back(parts[i].firstBeat);
    EXPECT_EQ(firstBeats, changes);
}

}  // namespace
