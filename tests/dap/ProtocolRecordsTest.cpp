/*
 * Checks both directions of the conversion between JSON text and the protocol records. On the way
 * in, readError turns the exception of a failed read into its text, and a table pairs requests
 * with the exact member path and reason expected; further tests cover defaults, number conversion,
 * nested records and the choice between breakpoints and lines. On the way out, writeCases fills
 * records, converts them to JSON and pairs them with the exact text they must produce, so a member
 * that appears, disappears or changes its type fails the comparison. The tests share no state, and
 * each row stands alone.
 */
#include <gtest/gtest.h>

#include <functional>

#include "dap/MessageChannel.h"
#include "dap/Protocol.h"

namespace {

namespace dap = vscode_debug;
using nlohmann::json;

// Reads the text as the given record and returns the message of the error, or an empty string when
// the read succeeds. Rows that expect success therefore carry an empty error.
template <typename Record>
std::string readError(const std::string& text) {
    // Only std::invalid_argument is caught. A syntax error in the text of a row raises the JSON
    // library's own exception type, which passes through and fails the test instead of looking
    // like a reading error.
    try {
        (void)json::parse(text).get<Record>();
        return "";
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
}

// One row of the failure table: the request text, the record type to read it as, and the message
// that must come out.
struct ReadFailure {
    const char* label;
    // An instantiation of readError for the row's record type. Going through std::function gives
    // rows for different records the same type, so they fit in one array.
    std::function<std::string(const std::string&)> read;
    std::string text;
    // The path from the top of the request with zero-based indexes, followed by the reason. For
    // example, breakpoints [{"line":1},{"column":2}] fail at arguments.breakpoints[1].line, the
    // second element. Empty means that the text must be accepted.
    std::string error;
};

TEST(ProtocolRecordsRead, MissingOrMistypedMembersFailWithTheirPath) {
    // The rows also fix the order of the checks on a number. The type comes first, so levels "-1"
    // is reported as not an integer rather than as negative. The sign is judged after the fraction
    // is cut, so startFrame -0.5 becomes 0 and passes. The range applies to whole numbers and
    // floating-point ones alike: 4294967296 and -3e10 are both refused. Booleans pass as integers,
    // as frameId true shows, but a number does not pass as a boolean, as hex 1 shows.
    const ReadFailure cases[] = {
        {"initialize without adapterID", readError<dap::InitializeRequest>,
         R"({"seq":1,"type":"request","command":"initialize","arguments":{}})",
         "arguments.adapterID is missing"},
        {"request without seq", readError<dap::Request>, R"({"type":"request","command":"x"})",
         "seq is missing"},
        {"request with string seq", readError<dap::Request>,
         R"({"seq":"1","type":"request","command":"x"})", "seq must be an integer"},
        {"request with numeric command", readError<dap::Request>,
         R"({"seq":1,"type":"request","command":3})", "command must be a string"},
        {"continue without arguments", readError<dap::ContinueRequest>,
         R"({"seq":1,"type":"request","command":"continue"})", "arguments is missing"},
        {"continue with string threadId", readError<dap::ContinueRequest>,
         R"({"seq":1,"type":"request","command":"continue","arguments":{"threadId":"1"}})",
         "arguments.threadId must be an integer"},
        {"next with null threadId", readError<dap::NextRequest>,
         R"({"seq":1,"type":"request","command":"next","arguments":{"threadId":null}})",
         "arguments.threadId must be an integer"},
        {"stepIn with arguments as array", readError<dap::StepInRequest>,
         R"({"seq":1,"type":"request","command":"stepIn","arguments":[1]})",
         "arguments must be an object"},
        {"threadId beyond 32 bits", readError<dap::ContinueRequest>,
         R"({"seq":1,"type":"request","command":"continue","arguments":{"threadId":4294967296}})",
         "arguments.threadId is out of the 32-bit integer range"},
        {"fraction beyond 32 bits", readError<dap::ContinueRequest>,
         R"({"seq":1,"type":"request","command":"continue","arguments":{"threadId":-3e10}})",
         "arguments.threadId is out of the 32-bit integer range"},
        {"setBreakpoints without source", readError<dap::SetBreakpointsRequest>,
         R"({"seq":1,"type":"request","command":"setBreakpoints",
             "arguments":{"breakpoints":[]}})",
         "arguments.source is missing"},
        {"setBreakpoints with breakpoints as object", readError<dap::SetBreakpointsRequest>,
         R"({"seq":1,"type":"request","command":"setBreakpoints",
             "arguments":{"source":{},"breakpoints":{},"lines":[]}})",
         "arguments.breakpoints must be an array"},
        {"breakpoint element without line", readError<dap::SetBreakpointsRequest>,
         R"({"seq":1,"type":"request","command":"setBreakpoints",
             "arguments":{"source":{},"breakpoints":[{"line":1},{"column":2}],"lines":[]}})",
         "arguments.breakpoints[1].line is missing"},
        {"line element of the wrong type", readError<dap::SetBreakpointsRequest>,
         R"({"seq":1,"type":"request","command":"setBreakpoints",
             "arguments":{"source":{},"breakpoints":[],"lines":[1,"2"]}})",
         "arguments.lines[1] must be an integer"},
        {"nested source checksum", readError<dap::SetBreakpointsRequest>,
         R"({"seq":1,"type":"request","command":"setBreakpoints",
             "arguments":{"source":{"sources":[{"checksums":[{"algorithm":"MD5"}]}]},
                          "breakpoints":[],"lines":[]}})",
         "arguments.source.sources[0].checksums[0].checksum is missing"},
        {"optional member of the wrong type", readError<dap::StackTraceRequest>,
         R"({"seq":1,"type":"request","command":"stackTrace",
             "arguments":{"threadId":1,"format":{"hex":1}}})",
         "arguments.format.hex must be a boolean"},
        {"negative startFrame", readError<dap::StackTraceRequest>,
         R"({"seq":1,"type":"request","command":"stackTrace",
             "arguments":{"threadId":1,"startFrame":-1,"levels":1}})",
         "arguments.startFrame must not be negative"},
        {"negative levels", readError<dap::StackTraceRequest>,
         R"({"seq":1,"type":"request","command":"stackTrace",
             "arguments":{"threadId":1,"levels":-20}})",
         "arguments.levels must not be negative"},
        {"levels of the wrong type before its sign", readError<dap::StackTraceRequest>,
         R"({"seq":1,"type":"request","command":"stackTrace",
             "arguments":{"threadId":1,"levels":"-1"}})",
         "arguments.levels must be an integer"},
        {"negative fraction cut to zero", readError<dap::StackTraceRequest>,
         R"({"seq":1,"type":"request","command":"stackTrace",
             "arguments":{"threadId":1,"startFrame":-0.5}})",
         ""},
        {"evaluate with numeric expression", readError<dap::EvaluateRequest>,
         R"({"seq":1,"type":"request","command":"evaluate","arguments":{"expression":5}})",
         "arguments.expression must be a string"},
        {"variables without reference", readError<dap::VariablesRequest>,
         R"({"seq":1,"type":"request","command":"variables","arguments":{"start":1}})",
         "arguments.variablesReference is missing"},
        {"scopes with boolean frameId accepted", readError<dap::ScopesRequest>,
         R"({"seq":1,"type":"request","command":"scopes","arguments":{"frameId":true}})", ""},
        {"configurationDone without arguments", readError<dap::ConfigurationDoneRequest>,
         R"({"seq":1,"type":"request","command":"configurationDone"})", ""},
        {"configurationDone with arguments", readError<dap::ConfigurationDoneRequest>,
         R"({"seq":1,"type":"request","command":"configurationDone","arguments":{"x":[]}})", ""},
        {"completions without text", readError<dap::CompletionsRequest>,
         R"({"seq":1,"type":"request","command":"completions","arguments":{"column":1}})",
         "arguments.text is missing"},
        {"completions without column", readError<dap::CompletionsRequest>,
         R"({"seq":1,"type":"request","command":"completions","arguments":{"text":"a"}})",
         "arguments.column is missing"},
        {"completions with string frameId", readError<dap::CompletionsRequest>,
         R"({"seq":1,"type":"request","command":"completions",
             "arguments":{"text":"a","column":2,"frameId":"1000"}})",
         "arguments.frameId must be an integer"},
        {"initialize with string progress flag", readError<dap::InitializeRequest>,
         R"({"seq":1,"type":"request","command":"initialize",
             "arguments":{"adapterID":"qx","supportsProgressReporting":"yes"}})",
         "arguments.supportsProgressReporting must be a boolean"},
        {"launch with non-bool noDebug", readError<dap::LaunchRequest>,
         R"({"seq":1,"type":"request","command":"launch","arguments":{"noDebug":"yes"}})",
         "arguments.noDebug must be a boolean"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.error) << c.label;
}

// Requests that carry little more than their required members must leave the other members at the
// values the records start with, and a member that is sent must replace that value.
TEST(ProtocolRecordsRead, OptionalMembersKeepTheirInitialValues) {
    const auto init =
        json::parse(
            R"({"seq":3,"type":"request","command":"initialize","arguments":{"adapterID":"qx"}})")
            .get<dap::InitializeRequest>();
    EXPECT_EQ(init.seq, 3);
    EXPECT_EQ(init.command, "initialize");
    EXPECT_EQ(init.arguments.adapterID, "qx");
    EXPECT_EQ(init.arguments.clientID, "");
    EXPECT_EQ(init.arguments.locale, "");
    EXPECT_EQ(init.arguments.pathFormat, "");
    // Absent, lines and columns count from 1, as the protocol says.
    EXPECT_TRUE(init.arguments.linesStartAt1 && init.arguments.columnsStartAt1);
    // Joined with "or", so a single flag that starts as true is enough to fail the check.
    EXPECT_FALSE(init.arguments.supportsVariableType || init.arguments.supportsVariablePaging ||
                 init.arguments.supportsRunInTerminalRequest ||
                 init.arguments.supportsProgressReporting);

    const auto trace =
        json::parse(
            R"({"seq":1,"type":"request","command":"stackTrace","arguments":{"threadId":1}})")
            .get<dap::StackTraceRequest>();
    // Absent paging members read as 0, the same value a client gets by sending 0, so code using
    // the record cannot tell the two apart.
    EXPECT_EQ(trace.arguments.startFrame, 0);
    EXPECT_EQ(trace.arguments.levels, 0);
    EXPECT_FALSE(trace.arguments.format.hex || trace.arguments.format.parameters ||
                 trace.arguments.format.includeAll);

    const auto evaluate =
        json::parse(
            R"({"seq":1,"type":"request","command":"evaluate","arguments":{"expression":"x"}})")
            .get<dap::EvaluateRequest>();
    // An absent frameId reads as 0 and an absent context as an empty string; neither is an error,
    // while a missing expression would be.
    EXPECT_EQ(evaluate.arguments.frameId, 0);
    EXPECT_EQ(evaluate.arguments.context, "");

    const auto completions = json::parse(R"({"seq":1,"type":"request","command":"completions",
        "arguments":{"text":"cust:na","column":8}})")
                                 .get<dap::CompletionsRequest>();
    // The text is kept as sent, colon included, and column is not shifted on reading: 8 stays 8.
    EXPECT_EQ(completions.arguments.text, "cust:na");
    EXPECT_EQ(completions.arguments.column, 8);
    EXPECT_EQ(completions.arguments.frameId, 0);
    EXPECT_EQ(completions.arguments.line, 0);

    // Both flags are sent with the opposite of their initial value, since sending the default
    // would not show that the member was read at all.
    const auto paging = json::parse(R"({"seq":1,"type":"request","command":"initialize",
        "arguments":{"adapterID":"qx","columnsStartAt1":false,"supportsProgressReporting":true}})")
                            .get<dap::InitializeRequest>();
    EXPECT_FALSE(paging.arguments.columnsStartAt1);
    EXPECT_TRUE(paging.arguments.supportsProgressReporting);
}

// The number reader is wider than its error text suggests: fractions, exponents and booleans are
// converted, as long as the result fits into 32 bits.
TEST(ProtocolRecordsRead, IntegersAcceptAnyNumberAndBooleans) {
    // Fractions are cut towards zero, so -1.9 gives -1 and not -2. The two largest magnitudes are
    // the ends of the 32-bit range, which must still be accepted; the failure table covers values
    // beyond them.
    const std::pair<const char*, int> cases[] = {
        {"1.9", 1},
        {"-1.9", -1},
        {"true", 1},
        {"false", 0},
        {"7", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648},
        {"1e3", 1000},
    };
    for (const auto& [text, expected] : cases) {
        // The text is pasted into the request without quotes, so true arrives as a JSON boolean
        // and 1e3 as a floating-point number, not as strings.
        const auto request =
            json::parse(
                std::string(
                    R"({"seq":1,"type":"request","command":"next","arguments":{"threadId":)") +
                text + "}}")
                .get<dap::NextRequest>();
        EXPECT_EQ(request.arguments.threadId, expected) << text;
    }
}

TEST(ProtocolRecordsRead, SetBreakpointsReadsNestedRecordsInOrder) {
    // The request also has a member named unknown, which no record reads. It must be ignored, so
    // that clients sending additional members are still served.
    const auto request = json::parse(R"({"seq":4,"type":"request","command":"setBreakpoints",
        "arguments":{"source":{"name":"a.abc","path":"/w/a.abc","sourceReference":2,
                               "checksums":[{"algorithm":"MD5","checksum":"00"}]},
                     "breakpoints":[{"line":10,"condition":"x > 1"},{"line":20}],
                     "lines":[10,20],"sourceModified":true,"unknown":1}})")
                             .get<dap::SetBreakpointsRequest>();
    const auto& a = request.arguments;
    EXPECT_EQ(a.source.name, "a.abc");
    EXPECT_EQ(a.source.path, "/w/a.abc");
    EXPECT_EQ(a.source.sourceReference, 2);
    // Asserted before the element is read, because indexing an empty vector is undefined.
    ASSERT_EQ(a.source.checksums.size(), 1u);
    EXPECT_EQ(a.source.checksums[0].checksum, "00");
    ASSERT_EQ(a.breakpoints.size(), 2u);
    EXPECT_EQ(a.breakpoints[0].line, 10);
    EXPECT_EQ(a.breakpoints[0].condition, "x > 1");
    // The second breakpoint has no condition. It must get the empty initial value, not the text of
    // the element before it.
    EXPECT_EQ(a.breakpoints[1].condition, "");
    EXPECT_EQ(a.lines, (std::vector<int>{10, 20}));
    EXPECT_TRUE(a.sourceModified);

    // Empty arrays are valid and give empty vectors, and an empty source object is accepted as
    // well, since none of its members is required.
    const auto none = json::parse(R"({"seq":1,"type":"request","command":"setBreakpoints",
        "arguments":{"source":{},"breakpoints":[],"lines":[]}})")
                          .get<dap::SetBreakpointsRequest>();
    EXPECT_TRUE(none.arguments.breakpoints.empty());
    EXPECT_TRUE(none.arguments.lines.empty());
}

// Whether breakpoints is present decides, not whether it has elements. Only when it is absent are
// breakpoints made from lines.
TEST(ProtocolRecordsRead, SetBreakpointsTakesBreakpointsOverTheDeprecatedLines) {
    struct Case {
        const char* label;
        const char* arguments;
        // The line of each breakpoint after reading, whichever member it came from. For lines
        // [4,5] without breakpoints this is 4 and 5. For an empty breakpoints array next to lines
        // [1] it is empty, so the request sets no breakpoint.
        std::vector<int> breakpointLines;
        // The deprecated member as it was sent. It is kept even when breakpoints takes precedence
        // and is not filled in from breakpoints when it is absent.
        std::vector<int> lines;
    };
    const Case cases[] = {
        {"breakpoints only", R"({"source":{},"breakpoints":[{"line":3},{"line":9}]})", {3, 9}, {}},
        {"lines only", R"({"source":{},"lines":[4,5]})", {4, 5}, {4, 5}},
        {"both: breakpoints count",
         R"({"source":{},"breakpoints":[{"line":7}],"lines":[1,2]})",
         {7},
         {1, 2}},
        {"both, breakpoints empty", R"({"source":{},"breakpoints":[],"lines":[1]})", {}, {1}},
        {"neither", R"({"source":{}})", {}, {}},
    };
    for (const auto& c : cases) {
        // The row supplies just the arguments object; the text around it completes a valid
        // request, so the result depends on the arguments alone.
        const auto request =
            json::parse(std::string(R"({"seq":1,"type":"request","command":"setBreakpoints",)") +
                        R"("arguments":)" + c.arguments + "}")
                .get<dap::SetBreakpointsRequest>();
        // Reduces the breakpoints to their line numbers, so that they can be compared with the row
        // as a plain vector, order included.
        std::vector<int> breakpointLines;
        for (const auto& b : request.arguments.breakpoints) breakpointLines.push_back(b.line);
        EXPECT_EQ(breakpointLines, c.breakpointLines) << c.label;
        EXPECT_EQ(request.arguments.lines, c.lines) << c.label;
    }
}

// Builds the request a response is constructed from. The response takes over its command and uses
// its seq twice, as seq and as request_seq, which is why both show the same number in the expected
// texts.
dap::Request requestFor(int seq, const char* command) {
    dap::Request request;
    request.seq = seq;
    request.type = "request";
    request.command = command;
    return request;
}

// One row of the writing table: a record already converted to JSON, and the text it must give.
struct WriteCase {
    const char* label;
    // The conversion runs when the row is built, so the row does not refer to the record, which
    // may be a local variable or a temporary.
    json written;
    // Members are in alphabetical order and without spaces, because the JSON library keeps object
    // members sorted by key and dump without arguments writes compactly. The order in which a
    // record adds its members does not matter here.
    const char* expected;
};

// Fills the records, mostly in pairs of a bare and a filled one. The pairs show which members are
// left out when unset and which are written even when they are false, 0 or empty.
std::vector<WriteCase> writeCases() {
    // Has no source, so the whole source member is missing from its text instead of being written
    // as an empty object.
    dap::StackFrame unnamed;
    unnamed.id = 1000;
    unnamed.name = "main";
    unnamed.line = 3;
    unnamed.column = 1;
    // Copied from the bare frame, so the two rows differ only in source and endLine.
    dap::StackFrame named = unnamed;
    named.source.name = "a.abc";
    // A source with a path also writes sourceReference, even when it is 0. Compare the scope's
    // source below, which has no path and writes neither member.
    named.source.path = "/w/a.abc";
    named.endLine = 4;
    // With extras set, the scope writes line, source and namedVariables. The plain scope row shows
    // that expensive is written as false even when nothing else is set.
    dap::Scope fullScope("Local", 1001);
    fullScope.namedVariables = 2;
    fullScope.line = 5;
    fullScope.source.name = "s";
    fullScope.source.origin = "o";
    // The hint, evaluateName and indexedVariables show up only because they are set here. The type
    // of a variable is written even when empty, unlike the type of an evaluate result.
    dap::Variable hinted("v", "1", 0);
    hinted.presentationHint.kind = "data";
    hinted.presentationHint.attributes = {"readOnly"};
    hinted.evaluateName = "v";
    hinted.indexedVariables = 3;
    // Leaves variablesReference untouched, and the response then writes it as 0. Its empty type is
    // left out.
    dap::EvaluateResponse evaluate(requestFor(6, "evaluate"));
    evaluate.body.result = "42";
    dap::EvaluateResponse unexpandable(requestFor(6, "evaluate"));
    unexpandable.body.result = "NIL";
    // A reference of -1 removes the member from the text altogether, which differs from 0, a value
    // that is written.
    unexpandable.body.variablesReference = -1;
    dap::EvaluateResponse structured(requestFor(6, "evaluate"));
    structured.body.result = "obj";
    structured.body.type = "O";
    structured.body.variablesReference = 1002;
    structured.body.namedVariables = 2;
    // Without a thread the event leaves out threadId, but it still writes allThreadsStopped as
    // false.
    dap::StoppedEvent stopped;
    stopped.seq = 9;
    stopped.body.reason = "step";
    // Copied after seq and reason are set, so this row adds just threadId and text.
    dap::StoppedEvent stoppedOnThread = stopped;
    stoppedOnThread.body.threadId = 1;
    stoppedOnThread.body.text = "t";
    // An event without a body member: its text consists of event, seq and type only.
    dap::InitializedEvent initialized;
    initialized.seq = 2;
    dap::Response failed(requestFor(5, "launch"));
    // The text goes into the response twice, as message and as the format of the error in the
    // body. The expected text spells the error id out as 3001, so changing kRequestErrorId fails
    // this row.
    dap::PrepareErrorResponse(failed, dap::kRequestErrorId, "no");
    // The frame used here is the one without a source, so the nested text must equal what the same
    // frame gives in its own row.
    dap::StackTraceResponse trace(requestFor(8, "stackTrace"));
    trace.body.stackFrames = {unnamed};
    trace.body.totalFrames = 1;
    dap::ThreadsResponse threads(requestFor(3, "threads"));
    threads.body.threads = {dap::Thread{1, "main"}};
    // Nothing is set on this response: allThreadsContinued is written as false rather than left
    // out.
    dap::ContinueResponse resumed(requestFor(4, "continue"));
    dap::SetBreakpointsResponse breakpoints(requestFor(4, "setBreakpoints"));
    // No id is set, and the text then has no id member. Reason and message are missing for the
    // same cause.
    dap::Breakpoint verified;
    verified.verified = true;
    verified.line = 10;
    // An unverified breakpoint still reports its line, along with an id, a reason and a message.
    dap::Breakpoint refused;
    refused.id = 4;
    refused.line = 12;
    refused.reason = "failed";
    refused.message = "The recording never ran this line";
    breakpoints.body.breakpoints = {verified, refused};
    // The counterpart of the bare stopped event: the ids and the description are written once they
    // are set, and the ids keep their order.
    dap::StoppedEvent atBreakpoint;
    atBreakpoint.seq = 11;
    atBreakpoint.body.reason = "breakpoint";
    atBreakpoint.body.threadId = 1;
    atBreakpoint.body.allThreadsStopped = true;
    atBreakpoint.body.hitBreakpointIds = {4, 7};
    atBreakpoint.body.description = "End of the recording";
    // The flags and the trigger characters end up side by side in one capabilities object. Flags
    // that are not named here must not appear, unlike in the body of the initialize response,
    // which lists its flags even when they are false.
    dap::CapabilitiesEvent changed;
    changed.seq = 12;
    changed.body.capabilities = {{"supportsStepBack", true}, {"supportsTerminateRequest", true}};
    changed.body.completionTriggerCharacters = {":", "["};
    dap::LoadedSourcesResponse sources(requestFor(13, "loadedSources"));
    // With a path, the source writes path and sourceReference, but no origin or presentationHint,
    // since those are empty.
    dap::Source inWorkspace;
    inWorkspace.name = "main.qx";
    inWorkspace.path = "/w/main.qx";
    // Without a path, both path and sourceReference are left out, so the entry does not offer a
    // reference of 0. The empty checksums and sources arrays are written in either case.
    dap::Source recordedOnly;
    recordedOnly.name = "GONE.QX";
    recordedOnly.presentationHint = "deemphasize";
    recordedOnly.origin = "not in the workspace";
    sources.body.sources = {inWorkspace, recordedOnly};
    dap::CompletionsResponse completions(requestFor(14, "completions"));
    // Sets a type and the place of the replaced text, so start and length are written next to the
    // label.
    dap::CompletionItem member;
    member.label = "CNAME";
    member.type = "property";
    member.start = 6;
    member.length = 2;
    // Only the label is set; type, start and length must then be missing, not written as empty or
    // 0.
    dap::CompletionItem bare;
    bare.label = "history(";
    completions.body.targets = {member, bare};
    dap::ProgressStartEvent progressStart;
    progressStart.seq = 15;
    progressStart.body.progressId = "load-1";
    progressStart.body.title = "Loading recording";
    // A percentage of 0 is a real value and has to be written, so it must not be taken for an
    // unset one.
    progressStart.body.percentage = 0;
    // Refers to the progress by the same progressId as the start event, and writes no title.
    dap::ProgressUpdateEvent progressUpdate;
    progressUpdate.seq = 16;
    progressUpdate.body.progressId = "load-1";
    progressUpdate.body.percentage = 45;
    // Carries only the progressId, so neither a percentage nor a message appears in its body.
    dap::ProgressEndEvent progressEnd;
    progressEnd.seq = 17;
    progressEnd.body.progressId = "load-1";
    // The row converts just the body of this response, so the expected text has no command, seq or
    // success around the flags.
    dap::InitializeResponse capabilities(requestFor(1, "initialize"));
    capabilities.body.supportsEvaluateForHovers = true;
    // Each record is converted to JSON while this list is built, so the records above must be
    // completely filled by now. The terminated event is used as constructed, which shows that seq
    // is written as 0 until a number is assigned.
    return {
        {"next response", dap::NextResponse(requestFor(7, "next")),
         R"({"command":"next","message":"","request_seq":7,"seq":7,"success":true,"type":"response"})"},
        {"failed response carries the error body", failed,
         R"({"body":{"error":{"format":"no","id":3001}},"command":"launch","message":"no","request_seq":5,"seq":5,"success":false,"type":"response"})"},
        {"initialized event", initialized, R"({"event":"initialized","seq":2,"type":"event"})"},
        {"terminated event", dap::TerminatedEvent(),
         R"({"event":"terminated","seq":0,"type":"event"})"},
        {"stopped without thread", stopped,
         R"({"body":{"allThreadsStopped":false,"reason":"step"},"event":"stopped","seq":9,"type":"event"})"},
        {"stopped on thread", stoppedOnThread,
         R"({"body":{"allThreadsStopped":false,"reason":"step","text":"t","threadId":1},"event":"stopped","seq":9,"type":"event"})"},
        {"breakpoints with and without ids", breakpoints,
         R"({"body":{"breakpoints":[{"line":10,"verified":true},{"id":4,"line":12,"message":"The recording never ran this line","reason":"failed","verified":false}]},"command":"setBreakpoints","message":"","request_seq":4,"seq":4,"success":true,"type":"response"})"},
        {"stopped at breakpoints", atBreakpoint,
         R"({"body":{"allThreadsStopped":true,"description":"End of the recording","hitBreakpointIds":[4,7],"reason":"breakpoint","threadId":1},"event":"stopped","seq":11,"type":"event"})"},
        {"capabilities event names only what changed", changed,
         R"({"body":{"capabilities":{"completionTriggerCharacters":[":","["],"supportsStepBack":true,"supportsTerminateRequest":true}},"event":"capabilities","seq":12,"type":"event"})"},
        {"frame without source", unnamed, R"({"column":1,"id":1000,"line":3,"name":"main"})"},
        {"frame with source", named,
         R"({"column":1,"endLine":4,"id":1000,"line":3,"name":"main","source":{"checksums":[],"name":"a.abc","path":"/w/a.abc","sourceReference":0,"sources":[]}})"},
        {"plain scope", dap::Scope("Local", 1001),
         R"({"expensive":false,"name":"Local","variablesReference":1001})"},
        {"scope with extras", fullScope,
         R"({"expensive":false,"line":5,"name":"Local","namedVariables":2,"source":{"checksums":[],"name":"s","origin":"o","sources":[]},"variablesReference":1001})"},
        {"plain variable", dap::Variable("x", "1", 0),
         R"({"name":"x","type":"","value":"1","variablesReference":0})"},
        {"variable with hint", hinted,
         R"({"evaluateName":"v","indexedVariables":3,"name":"v","presentationHint":{"attributes":["readOnly"],"kind":"data"},"type":"","value":"1","variablesReference":0})"},
        {"plain evaluate", evaluate,
         R"({"body":{"result":"42","variablesReference":0},"command":"evaluate","message":"","request_seq":6,"seq":6,"success":true,"type":"response"})"},
        {"evaluate without a reference", unexpandable,
         R"({"body":{"result":"NIL"},"command":"evaluate","message":"","request_seq":6,"seq":6,"success":true,"type":"response"})"},
        {"structured evaluate", structured,
         R"({"body":{"namedVariables":2,"result":"obj","type":"O","variablesReference":1002},"command":"evaluate","message":"","request_seq":6,"seq":6,"success":true,"type":"response"})"},
        {"stack trace", trace,
         R"({"body":{"stackFrames":[{"column":1,"id":1000,"line":3,"name":"main"}],"totalFrames":1},"command":"stackTrace","message":"","request_seq":8,"seq":8,"success":true,"type":"response"})"},
        {"threads", threads,
         R"({"body":{"threads":[{"id":1,"name":"main"}]},"command":"threads","message":"","request_seq":3,"seq":3,"success":true,"type":"response"})"},
        {"continue", resumed,
         R"({"body":{"allThreadsContinued":false},"command":"continue","message":"","request_seq":4,"seq":4,"success":true,"type":"response"})"},
        {"empty scopes", dap::ScopesResponse(requestFor(2, "scopes")),
         R"({"body":{"scopes":[]},"command":"scopes","message":"","request_seq":2,"seq":2,"success":true,"type":"response"})"},
        {"loaded sources, in the workspace and not", sources,
         R"({"body":{"sources":[{"checksums":[],"name":"main.qx","path":"/w/main.qx","sourceReference":0,"sources":[]},{"checksums":[],"name":"GONE.QX","origin":"not in the workspace","presentationHint":"deemphasize","sources":[]}]},"command":"loadedSources","message":"","request_seq":13,"seq":13,"success":true,"type":"response"})"},
        {"completion items with and without their place", completions,
         R"({"body":{"targets":[{"label":"CNAME","length":2,"start":6,"type":"property"},{"label":"history("}]},"command":"completions","message":"","request_seq":14,"seq":14,"success":true,"type":"response"})"},
        {"progress start",
         progressStart, R"({"body":{"cancellable":false,"percentage":0,"progressId":"load-1","title":"Loading recording"},"event":"progressStart","seq":15,"type":"event"})"},
        {"progress update", progressUpdate,
         R"({"body":{"percentage":45,"progressId":"load-1"},"event":"progressUpdate","seq":16,"type":"event"})"},
        {"progress end", progressEnd,
         R"({"body":{"progressId":"load-1"},"event":"progressEnd","seq":17,"type":"event"})"},
        {"capabilities", capabilities.body,
         R"({"supportTerminateDebuggee":false,"supportsCompletionsRequest":false,"supportsConditionalBreakpoints":false,"supportsConfigurationDoneRequest":false,"supportsDelayedStackTraceLoading":false,"supportsEvaluateForHovers":true,"supportsExceptionInfoRequest":false,"supportsExceptionOptions":false,"supportsFunctionBreakpoints":false,"supportsGotoTargetsRequest":false,"supportsHitConditionalBreakpoints":false,"supportsLoadedSourcesRequest":false,"supportsModulesRequest":false,"supportsRestartFrame":false,"supportsRestartRequest":false,"supportsSetVariable":false,"supportsStepBack":false,"supportsStepInTargetsRequest":false,"supportsValueFormattingOptions":false})"},
    };
}

// Compares the dumped text instead of parsed values, so a number that turned into a fraction or a
// string, or a member nobody expected, is noticed too.
TEST(ProtocolRecordsWrite, RecordsWriteExactlyTheirMembers) {
    for (const auto& c : writeCases()) EXPECT_EQ(c.written.dump(), c.expected) << c.label;
}

}  // namespace
