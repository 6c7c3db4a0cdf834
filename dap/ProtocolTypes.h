/*
 * Holds plain data with public fields and no behaviour beyond two convenience constructors.
 * Request arguments are read into some of these records and outgoing bodies are assembled from
 * others, while Source and Checksum travel both ways. Default values are part of the contract with
 * the conversions declared at the end: they stand in for members missing from a request and often
 * mark what to leave out of the output. Changing a default can therefore change the JSON that is
 * sent.
 */
#pragma once
// Value records shared by requests, responses and events: sources, formats,
// threads, breakpoints, stack frames, scopes, variables and completion items.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vscode_debug {

struct Checksum {
    std::string algorithm;
    std::string checksum;
};

struct Source {
    std::string name;
    std::string path;
    int sourceReference = 0;
    std::string presentationHint;
    std::string origin;
    // A source may contain further sources by value, forming a tree. std::vector permits this
    // while Source is still incomplete.
    std::vector<Source> sources;
    std::string adapterData;
    std::vector<Checksum> checksums;
};

struct SourceBreakpoint {
    int line = 0;
    // 0 when the request gives no column.
    int column = 0;
    std::string condition;
    std::string hitCondition;
    std::string logMessage;
};

// One breakpoint of setDataBreakpoints.
struct DataBreakpoint {
    std::string dataId;
    std::string accessType;
    std::string condition;
    std::string hitCondition;
};

struct ValueFormat {
    bool hex = false;
};

struct StackFrameFormat : ValueFormat {
    bool parameters = false;
    bool parameterTypes = false;
    bool parameterNames = false;
    bool parameterValues = false;
    bool line = false;
    bool module = false;
    bool includeAll = false;
};

struct Thread {
    // Should be above 0 for a thread that can stop, because a stopped event leaves out a threadId
    // of 0.
    int id = 0;
    std::string name;
};

struct Breakpoint {
    int id = 0;  // 0: none given
    bool verified = false;
    std::string message;
    int line = 0;
    std::string reason;  // "pending" or "failed" when not verified
};

// -1 in endLine or endColumn stands for an absent end position.
struct StackFrame {
    int id = 0;
    std::string name;
    Source source;
    int line = 0;
    int column = 0;
    int endLine = -1;
    int endColumn = -1;
    // Written only when false: the frame's call cannot be restarted.
    bool canRestart = true;
    std::string presentationHint;
};

struct GotoTarget {
    int id = 0;
    std::string label;
    int line = 0;
};

struct Scope {
    Scope() = default;
    Scope(std::string name, int variablesReference);

    std::string name;
    // A handle the client sends back to fetch the contents; 0 means there is nothing to fetch.
    int variablesReference = 0;
    // -1 means that the count is not known. It is written only when above 0.
    int namedVariables = -1;
    int indexedVariables = -1;
    bool expensive = false;
    Source source;
    int line = -1;
    int column = -1;
    int endLine = -1;
    int endColumn = -1;
};

struct VariablePresentationHint {
    // Must be set for the hint to be sent at all with a variable or an evaluation result.
    std::string kind;
    std::vector<std::string> attributes;
    std::string visibility;
};

struct Variable {
    Variable() = default;
    Variable(std::string name, std::string value, int variablesReference);

    std::string name;
    std::string value;
    std::string type;
    VariablePresentationHint presentationHint;
    std::string evaluateName;
    // Above 0 when the value has children that the client can request, 0 for a plain value.
    int variablesReference = 0;
    int namedVariables = 0;
    int indexedVariables = 0;
};

// start and length: the part of the request's text the item replaces
// (-1: not said).
struct CompletionItem {
    std::string label;
    std::string text;
    std::string type;
    int start = -1;
    int length = -1;
};

// Only records that arrive in requests have a reader. The library finds these functions by
// argument-dependent lookup, so they belong in this namespace.
void from_json(const nlohmann::json& j, Checksum& c);
void from_json(const nlohmann::json& j, Source& s);
void from_json(const nlohmann::json& j, SourceBreakpoint& b);
void from_json(const nlohmann::json& j, DataBreakpoint& b);
void from_json(const nlohmann::json& j, ValueFormat& f);
void from_json(const nlohmann::json& j, StackFrameFormat& f);

// A record placed in a body or in a list needs an overload here, or converting the enclosing
// record will not compile.
void to_json(nlohmann::json& j, const Checksum& c);
void to_json(nlohmann::json& j, const Source& s);
void to_json(nlohmann::json& j, const Thread& t);
void to_json(nlohmann::json& j, const Breakpoint& b);
void to_json(nlohmann::json& j, const StackFrame& f);
void to_json(nlohmann::json& j, const GotoTarget& t);
void to_json(nlohmann::json& j, const Scope& s);
void to_json(nlohmann::json& j, const VariablePresentationHint& h);
void to_json(nlohmann::json& j, const Variable& v);
void to_json(nlohmann::json& j, const CompletionItem& c);

}  // namespace vscode_debug
