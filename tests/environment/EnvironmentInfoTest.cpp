/*
 * Runs a table of JSON descriptions through the environment parser and checks both the record it
 * returns and what it prints. Each case is parsed with the two output streams captured, its
 * expected record is built by changing a default EnvironmentInfo, and the two records are compared
 * field by field. Standard output must stay empty in every case, while standard error holds either
 * nothing or a single line. Cases that fail part way also pin which fields were filled before the
 * parse stopped.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "environment/EnvironmentInfo.h"

namespace {

using brisel::compile::enviromentInfoFromJson;
using brisel::compile::EnvironmentInfo;

// Keeps the record with the text printed while making it, so that the checks run after both
// captures have ended.
struct Parsed {
    EnvironmentInfo info;
    std::string err;
    std::string out;
};

// GoogleTest allows one capture per stream at a time, so each one started here has to be fetched
// before the next parse. Both are fetched before any check runs, which keeps failure messages out
// of the captured text.
Parsed parse(const std::string& text) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    Parsed parsed;
    parsed.info = enviromentInfoFromJson(text);
    parsed.out = testing::internal::GetCapturedStdout();
    parsed.err = testing::internal::GetCapturedStderr();
    return parsed;
}

// Compares every field, so a case states only what differs from the default.
void expectSameInfo(const EnvironmentInfo& a, const EnvironmentInfo& b, const char* label) {
    // EXPECT rather than ASSERT lets one run report every field that differs. A field added to
    // EnvironmentInfo needs its own line here, or a wrong value in it goes unnoticed.
    EXPECT_EQ(a.dravolinPath, b.dravolinPath) << label;
    EXPECT_EQ(a.serverVersion, b.serverVersion) << label;
    EXPECT_EQ(a.server, b.server) << label;
    EXPECT_EQ(a.port, b.port) << label;
    EXPECT_EQ(a.environment, b.environment) << label;
    EXPECT_EQ(a.user, b.user) << label;
    EXPECT_EQ(a.passwordCipher, b.passwordCipher) << label;
    EXPECT_EQ(a.includeList, b.includeList) << label;
    EXPECT_EQ(a.pathPatchBuild, b.pathPatchBuild) << label;
    EXPECT_EQ(a.startProgram, b.startProgram) << label;
    EXPECT_EQ(a.compileFolderRegex, b.compileFolderRegex) << label;
    EXPECT_EQ(a.workspaceFolders, b.workspaceFolders) << label;
    EXPECT_EQ(a.debug_multiThread, b.debug_multiThread) << label;
    EXPECT_EQ(a.debug_ignoreSourceNotFound, b.debug_ignoreSourceNotFound) << label;
    EXPECT_EQ(a.debug_showTables, b.debug_showTables) << label;
    EXPECT_EQ(a.debug_showPrivates, b.debug_showPrivates) << label;
    EXPECT_EQ(a.debug_showPublic, b.debug_showPublic) << label;
    EXPECT_EQ(a.debug_showStatics, b.debug_showStatics) << label;
    EXPECT_EQ(a.compile_force_recompile, b.compile_force_recompile) << label;
    EXPECT_EQ(a.compile_threads, b.compile_threads) << label;
    EXPECT_EQ(a.logger, b.logger) << label;
    EXPECT_EQ(a.languageIs4gl, b.languageIs4gl) << label;
    EXPECT_EQ(a.enableCoverage, b.enableCoverage) << label;
    EXPECT_EQ(a.defragPackAllInfo, b.defragPackAllInfo) << label;
}

// One description with its outcome. A field that the expected function leaves alone is still
// checked: it must come out of the parse with its default value.
struct EnvironmentCase {
    const char* label;
    std::string text;
    std::function<void(EnvironmentInfo&)> expected;  // applied to a default record
    // True demands exactly one line on standard error; false demands none at all.
    bool errorLine;
};

// Both entries carry the environment PROD, but the first also has the name TEST, which differs
// from the selection, so it is passed over and its server "wrong" must not appear. The values mix
// forms: the port is a number that ends up as text, while debug_showPrivates and
// compile_force_recompile are booleans given as "1" and "true".
const char* const kFullDescription = R"({
  "selectedEnvironment": "PROD",
  "environments": [
    {"name": "TEST", "environment": "PROD", "server": "wrong"},
    {"environment": "PROD", "dravolinPath": "/opt/d", "serverVersion": "12.1", "server": "srv",
     "port": 1234, "user": "u", "passwordCipher": "c1ph3r", "includeList": "a;b",
     "kavro_language": "4gl", "defragPackAllInfo": true, "debug_showStatics": true}
  ],
  "pathPatchBuild": "/p", "startProgram": "start.p", "compileFolderRegex": ".*",
  "workspaceFolders": "/w1;/w2", "debug_multiThread": true, "debug_ignoreSourceNotFound": true,
  "debug_showTables": true, "debug_showPrivates": "1", "debug_showPublic": false,
  "compile_force_recompile": "true", "compile_threads": 4, "logger": true,
  "enableCoverage": true, "unknownKey": {"x": 1}
})";

// A function that sets nothing means the whole record stays at its defaults. That holds for text
// that cannot be read at all, and also for an entry matched by name but lacking an environment,
// where not even its server "s" is kept.
std::vector<EnvironmentCase> cases() {
    return {
        {"full description; an entry with a name is compared by its name only; "
         "debug_showStatics inside an environment is ignored",
         kFullDescription,
         [](EnvironmentInfo& e) {
             e.environment = "PROD";
             e.dravolinPath = "/opt/d";
             e.serverVersion = "12.1";
             e.server = "srv";
             e.port = "1234";
             e.user = "u";
             e.passwordCipher = "c1ph3r";
             e.includeList = "a;b";
             // Set by exactly "4gl"; later cases show that capitals or a leading blank leave it at
             // its default.
             e.languageIs4gl = true;
             e.defragPackAllInfo = true;
             e.pathPatchBuild = "/p";
             e.startProgram = "start.p";
             e.compileFolderRegex = ".*";
             e.workspaceFolders = "/w1;/w2";
             e.debug_multiThread = true;
             e.debug_ignoreSourceNotFound = true;
             e.debug_showTables = true;
             e.debug_showPrivates = true;
             e.compile_force_recompile = true;
             e.compile_threads = 4;
             e.logger = true;
             e.enableCoverage = true;
         },
         false},
        {"first entry matched by name gives its environment text",
         R"({"selectedEnvironment":"dev","environments":[{"name":"dev","environment":"DEV1"},
             {"name":"dev","environment":"DEV2"}]})",
         [](EnvironmentInfo& e) { e.environment = "DEV1"; }, false},
        {"name compared with letter case",
         R"({"selectedEnvironment":"dev","environments":[{"name":"DEV","environment":"E"}],
             "logger":true})",
         [](EnvironmentInfo& e) { e.logger = true; }, false},
        {"kavro_language in capitals is not 4gl",
         R"({"selectedEnvironment":"e","environments":[{"environment":"e","kavro_language":"4GL"}]})",
         [](EnvironmentInfo& e) { e.environment = "e"; }, false},
        {"kavro_language with a leading blank is not 4gl",
         R"({"selectedEnvironment":"e","environments":[{"environment":"e","kavro_language":" 4gl"}]})",
         [](EnvironmentInfo& e) { e.environment = "e"; }, false},
        {"compile_threads as text", R"({"selectedEnvironment":"x","environments":[],
             "compile_threads":"4"})",
         [](EnvironmentInfo& e) { e.compile_threads = 4; }, false},
        {"includeList and workspaceFolders as containers are empty",
         R"({"selectedEnvironment":"e","environments":[{"environment":"e","includeList":["a","b"]}],
             "workspaceFolders":{"a":"b"},"logger":true})",
         [](EnvironmentInfo& e) {
             // includeList is not set here though the text gives an array for it, and the same
             // goes for workspaceFolders with its object. Neither stops the parse: logger is still
             // read and no error line is expected.
             e.environment = "e";
             e.logger = true;
         },
         false},
        {"unknown selection reads the top level only",
         R"({"selectedEnvironment":"none","environments":[{"environment":"e","server":"s"}],
             "debug_showPublic":true})",
         [](EnvironmentInfo& e) { e.debug_showPublic = true; }, false},
        {"empty text", "", [](EnvironmentInfo&) {}, true},
        {"not JSON", "{not json", [](EnvironmentInfo&) {}, true},
        {"no selectedEnvironment", R"({"environments":[{"environment":"e"}],"logger":true})",
         [](EnvironmentInfo&) {}, true},
        {"no environments reads no top-level key",
         R"({"selectedEnvironment":"e","logger":true,"debug_showStatics":true})",
         [](EnvironmentInfo&) {}, true},
        {"entry with neither name nor environment before a match",
         R"({"selectedEnvironment":"e","environments":[{"server":"x"},{"environment":"e"}],
             "logger":true})",
         [](EnvironmentInfo&) {}, true},
        {"entry matched by name without environment",
         R"({"selectedEnvironment":"e","environments":[{"name":"e","server":"s"}],"logger":true})",
         [](EnvironmentInfo&) {}, true},
        {"bool that does not convert stops the parse",
         R"({"selectedEnvironment":"e","environments":[{"environment":"e","server":"s"}],
             "startProgram":"p","debug_multiThread":true,"debug_ignoreSourceNotFound":true,
             "debug_showTables":true,"debug_showPrivates":"yes","debug_showPublic":true,
             "debug_showStatics":true,"logger":true,"compile_threads":3})",
         [](EnvironmentInfo& e) {
             // The text "yes" for debug_showPrivates ends the parse, but what was read before it
             // stays in the record. These six fields survive; debug_showPublic, debug_showStatics,
             // logger and compile_threads keep their defaults although the text gives values for
             // them.
             e.environment = "e";
             e.server = "s";
             e.startProgram = "p";
             e.debug_multiThread = true;
             e.debug_ignoreSourceNotFound = true;
             e.debug_showTables = true;
         },
         true},
        {"bool inside the selected environment that does not convert",
         R"({"selectedEnvironment":"e","environments":[{"environment":"e","defragPackAllInfo":"2",
             "server":"s"}],"logger":true})",
         [](EnvironmentInfo& e) { e.environment = "e"; }, true},
        {"fractional compile_threads",
         R"({"selectedEnvironment":"x","environments":[],"logger":true,"compile_threads":2.5,
             "enableCoverage":true})",
         [](EnvironmentInfo& e) { e.logger = true; }, true},
    };
}

TEST(EnvironmentInfoParser, DescriptionsGiveTheirRecords) {
    for (const auto& c : cases()) {
        const Parsed parsed = parse(c.text);
        EnvironmentInfo expected;
        c.expected(expected);
        expectSameInfo(parsed.info, expected, c.label);
        EXPECT_EQ(parsed.out, "") << c.label;
        if (c.errorLine) {
            // Must come before the newline check, which empty text would pass: find gives npos,
            // and size() - 1 wraps round to that same value.
            ASSERT_FALSE(parsed.err.empty()) << c.label;
            // The first newline has to be the last character, so there is one line and it is
            // ended. For "bad\n" both sides are 3; for "a\nb\n" they are 1 and 3.
            EXPECT_EQ(parsed.err.find('\n'), parsed.err.size() - 1)
                << c.label << ": " << parsed.err;
        } else {
            EXPECT_EQ(parsed.err, "") << c.label;
        }
    }
}

}  // namespace
