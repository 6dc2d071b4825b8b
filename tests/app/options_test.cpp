// The help text as each system's users read it: the data folder and the video encoder
// named their way, the exit codes with their meaning there, and every option the parser
// accepts described exactly once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

// Matches don't overlap, since the search resumes after the whole previous match. The part must
// not be empty: find would return the same position again and the loop would never end.
int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Both texts are checked on whichever host runs the tests, because usageText takes the system as
// an argument.
TEST(Help, NamesEachSystemsPathsEncoderAndExitCodes) {
    struct Case {
        const char* name;
        platform::HostSystem system;
        std::vector<std::string> present, absent;
    };
    // Each absent list holds wording that belongs to the other system, so a phrase leaking into
    // both texts fails. The match is by substring: "signal" also rules out "signals".
    const Case cases[] = {
        {"Linux",
         platform::HostSystem::Posix,
         {"Warning: this show contains flashing lights", "zene.ogg and data/ are", "runs under Xvfb",
          "through ffmpeg, which must be installed",
          "128 + signal", "143 SIGTERM"},
         {"data\\", "ffmpeg.exe", "Ctrl+C"}},
        {"Windows",
         platform::HostSystem::Windows,
         {"Warning: this show contains flashing lights", "zene.ogg and data\\ are",
          "through ffmpeg.exe, which must be on the PATH",
          "130  a capture stopped by Ctrl+C or Ctrl+Break"},
         {"data/", "Xvfb", "signal", "SIGTERM", "SIGHUP", "must be installed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string help = usageText(c.system);
        for (const std::string& text : c.present) EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
        for (const std::string& text : c.absent) EXPECT_EQ(help.find(text), std::string::npos) << text << "\n" << help;
        // The codes every system shares, each explained on a line of its own.
        for (const char* code : {"\n  0    ", "\n  1    ", "\n  2    ", "\n  3    "})
            EXPECT_EQ(occurrences(help, code), 1) << "exit code line '" << code + 1 << "'\n" << help;
    }
}

// The list is kept by hand, so a new option is covered only once it is added here. The help is
// searched for a line break, two spaces, the name and one closing character, so a mention inside
// another option's text doesn't count, nor does a longer name with the same beginning.
TEST(Help, DescribesEveryAcceptedOptionOnce) {
    const char* const options[] = {"--windowed", "--no-dialogs", "--nosound", "--start", "--to", "--show-hull",
                                   "--no-vsync", "--timings", "--version", "--list-scenes", "--help", "--capture", "--fps",
                                   "--size", "--from", "--reduce-flashes", "--log-controls", "--jobs"};
    for (platform::HostSystem system : {platform::HostSystem::Posix, platform::HostSystem::Windows}) {
        const std::string help = usageText(system);
        for (const char* option : options) {
            SCOPED_TRACE(option);
            // The parser takes it (values where it needs one)...
            std::vector<std::string> words = {"vornikel", option};
            // As a std::string the name is compared by content; == on the char pointers would
            // compare addresses.
            const std::string name = option;
            if (name == "--start" || name == "--to" || name == "--from") words.push_back("10");
            if (name == "--capture") words.push_back("out");
            if (name == "--fps") words.push_back("30");
            if (name == "--size") words.push_back("320x200");
            // --jobs is tried together with a capture, giving "vornikel --jobs 2 --capture out".
            if (name == "--jobs") words.insert(words.end(), {"2", "--capture", "out"});
            std::vector<char*> argv;
            // The pointers lead into the strings of words, so every value must be added before
            // this loop; a later push_back could move the strings and leave argv dangling.
            for (std::string& word : words) argv.push_back(&word[0]);
            Options parsed;
            const char* error = nullptr;
            EXPECT_TRUE(parseOptions(int(argv.size()), argv.data(), &parsed, &error)) << (error ? error : "");
            // ...and the help describes it at the start of exactly one line.
            EXPECT_EQ(occurrences(help, "\n  " + name + (name == "--windowed" ? "[" : " ")), 1) << help;
        }
    }
}

TEST(Options, VersionIsAnOptionOfItsOwn) {
    struct Case {
        std::vector<std::string> words;
        bool accepted, version;
    };
    // The last row has a value attached to an option that takes none, and must be refused.
    const Case cases[] = {
        {{"vornikel", "--version"}, true, true},
        {{"vornikel", "--windowed"}, true, false},
        {{"vornikel", "--version=2"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        // The cases are const while argv needs writable characters, hence the copy.
        std::vector<std::string> words = c.words;
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        Options parsed;
        const char* error = nullptr;
        EXPECT_EQ(parseOptions(int(argv.size()), argv.data(), &parsed, &error), c.accepted);
        // After a refusal the parsed fields are not looked at, so the version value in the refused
        // row has no effect.
        if (c.accepted) {
            EXPECT_EQ(parsed.version, c.version);
        }
    }
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(std::string(versionText()).rfind("vornikel ", 0), 0u) << versionText();
}

}  // namespace
