/*
 * Converts the shared value records between JSON and C++. The from_json overloads fill records
 * that arrive inside requests, telling members that must be present from members that may be
 * missing. The to_json overloads build a fresh object for each record and leave out optional
 * members whose value means "not given", which is 0, -1, a negative number or an empty string
 * depending on the field. Records nest: a stack frame or scope writes its Source, and a variable
 * writes its hint, through the overloads here.
 */
#include "dap/ProtocolTypes.h"

#include "dap/JsonMapping.h"

namespace vscode_debug {

// In each initializer the outer name is the member and the inner one the parameter. The string is
// taken by value and moved, and the fields not listed keep their defaults, such as -1 for the
// counts and positions.
Scope::Scope(std::string name, int variablesReference)
    : name(std::move(name)), variablesReference(variablesReference) {}

// Leaves type, evaluateName and the hint empty and the child counts at 0; the caller sets them
// afterwards when they are known.
Variable::Variable(std::string name, std::string value, int variablesReference)
    : name(std::move(name)), value(std::move(value)), variablesReference(variablesReference) {}

void from_json(const nlohmann::json& j, Checksum& c) {
    // Both members are mandatory: a checksum without its algorithm cannot be compared with
    // anything. A failure here fails the whole request that contains the source.
    readRequired(j, "algorithm", c.algorithm);
    readRequired(j, "checksum", c.checksum);
}

void from_json(const nlohmann::json& j, Source& s) {
    readOptional(j, "name", s.name);
    readOptional(j, "path", s.path);
    readOptional(j, "sourceReference", s.sourceReference);
    readOptional(j, "presentationHint", s.presentationHint);
    readOptional(j, "origin", s.origin);
    // Each nested source is read by this same function, so the recursion goes as deep as the JSON
    // nests.
    readOptional(j, "sources", s.sources);
    readOptional(j, "checksums", s.checksums);
}

void from_json(const nlohmann::json& j, SourceBreakpoint& b) {
    // The line is the only mandatory member, since a breakpoint has no position without it. The
    // others fall back on the struct's defaults, which are column 0 and empty strings.
    readRequired(j, "line", b.line);
    readOptional(j, "column", b.column);
    readOptional(j, "condition", b.condition);
    readOptional(j, "hitCondition", b.hitCondition);
    readOptional(j, "logMessage", b.logMessage);
}

void from_json(const nlohmann::json& j, DataBreakpoint& b) {
    readRequired(j, "dataId", b.dataId);
    readOptional(j, "accessType", b.accessType);
    readOptional(j, "condition", b.condition);
    readOptional(j, "hitCondition", b.hitCondition);
}

void from_json(const nlohmann::json& j, ValueFormat& f) { readOptional(j, "hex", f.hex); }

void from_json(const nlohmann::json& j, StackFrameFormat& f) {
    // Reads the inherited "hex" member. The cast is needed because passing f itself would select
    // this overload again and recurse without end.
    from_json(j, static_cast<ValueFormat&>(f));
    readOptional(j, "parameters", f.parameters);
    readOptional(j, "parameterTypes", f.parameterTypes);
    readOptional(j, "parameterNames", f.parameterNames);
    readOptional(j, "parameterValues", f.parameterValues);
    readOptional(j, "line", f.line);
    readOptional(j, "module", f.module);
    readOptional(j, "includeAll", f.includeAll);
}

void to_json(nlohmann::json& j, const Checksum& c) {
    j = nlohmann::json::object();
    writeAlways(j, "algorithm", c.algorithm);
    writeAlways(j, "checksum", c.checksum);
}

void to_json(nlohmann::json& j, const Source& s) {
    j = nlohmann::json::object();
    writeAlways(j, "name", s.name);
    writeIf(j, "path", s.path, !s.path.empty());
    // A path makes the reference worth writing even when it is 0, which tells the client to load
    // the file by its path. With path "a.src" and reference 0, the JSON carries 0; with no path, 5
    // is written but 0 is left out.
    writeIf(j, "sourceReference", s.sourceReference, s.sourceReference != 0 || !s.path.empty());
    writeIf(j, "presentationHint", s.presentationHint, !s.presentationHint.empty());
    writeIf(j, "origin", s.origin, !s.origin.empty());
    writeAlways(j, "sources", s.sources);
    writeIf(j, "adapterData", s.adapterData, !s.adapterData.empty());
    writeAlways(j, "checksums", s.checksums);
}

void to_json(nlohmann::json& j, const Thread& t) {
    j = nlohmann::json::object();
    writeAlways(j, "id", t.id);
    writeAlways(j, "name", t.name);
}

void to_json(nlohmann::json& j, const Breakpoint& b) {
    j = nlohmann::json::object();
    // Ids start at 1 for the client; 0 means that the breakpoint has none and so cannot be
    // referred to later.
    writeIf(j, "id", b.id, b.id > 0);
    writeAlways(j, "verified", b.verified);
    writeIf(j, "message", b.message, !b.message.empty());
    writeAlways(j, "line", b.line);
    writeIf(j, "reason", b.reason, !b.reason.empty());
}

void to_json(nlohmann::json& j, const StackFrame& f) {
    j = nlohmann::json::object();
    writeAlways(j, "id", f.id);
    writeAlways(j, "name", f.name);
    // A source counts as given only when it has a name, so code that fills a frame must set the
    // name and not just the path.
    writeIf(j, "source", f.source, !f.source.name.empty());
    writeAlways(j, "line", f.line);
    writeAlways(j, "column", f.column);
    // The test is against -1 exactly, so an end line of 0 would be written as a real position.
    writeIf(j, "endLine", f.endLine, f.endLine != -1);
    writeIf(j, "endColumn", f.endColumn, f.endColumn != -1);
    // The member is needed only to deny a restart; when it is absent, the client assumes that the
    // frame can be restarted.
    writeIf(j, "canRestart", f.canRestart, !f.canRestart);
    writeIf(j, "presentationHint", f.presentationHint, !f.presentationHint.empty());
}

void to_json(nlohmann::json& j, const GotoTarget& t) {
    j = nlohmann::json::object();
    writeAlways(j, "id", t.id);
    writeAlways(j, "label", t.label);
    writeAlways(j, "line", t.line);
}

void to_json(nlohmann::json& j, const Scope& s) {
    j = nlohmann::json::object();
    writeAlways(j, "name", s.name);
    writeAlways(j, "variablesReference", s.variablesReference);
    // Both the default -1 and a count of 0 are left out, so the client sees a count only when
    // there are children to page through.
    writeIf(j, "namedVariables", s.namedVariables, s.namedVariables > 0);
    writeIf(j, "indexedVariables", s.indexedVariables, s.indexedVariables > 0);
    writeAlways(j, "expensive", s.expensive);
    writeIf(j, "source", s.source, !s.source.name.empty());
    writeIf(j, "line", s.line, s.line != -1);
    writeIf(j, "column", s.column, s.column != -1);
    writeIf(j, "endLine", s.endLine, s.endLine != -1);
    writeIf(j, "endColumn", s.endColumn, s.endColumn != -1);
}

void to_json(nlohmann::json& j, const VariablePresentationHint& h) {
    j = nlohmann::json::object();
    // Variable and EvaluateResponseBody include a hint only if its kind is set, so this is not
    // empty when reached through them.
    writeAlways(j, "kind", h.kind);
    writeAlways(j, "attributes", h.attributes);
    writeIf(j, "visibility", h.visibility, !h.visibility.empty());
}

void to_json(nlohmann::json& j, const Variable& v) {
    j = nlohmann::json::object();
    writeAlways(j, "name", v.name);
    writeAlways(j, "value", v.value);
    // Written even when empty, so a variable without a known type shows "type": "".
    writeAlways(j, "type", v.type);
    // Setting only attributes or visibility has no effect on the output; the kind decides whether
    // the hint is sent.
    writeIf(j, "presentationHint", v.presentationHint, !v.presentationHint.kind.empty());
    writeIf(j, "evaluateName", v.evaluateName, !v.evaluateName.empty());
    writeAlways(j, "variablesReference", v.variablesReference);
    writeIf(j, "namedVariables", v.namedVariables, v.namedVariables > 0);
    writeIf(j, "indexedVariables", v.indexedVariables, v.indexedVariables > 0);
}

void to_json(nlohmann::json& j, const CompletionItem& c) {
    j = nlohmann::json::object();
    writeAlways(j, "label", c.label);
    writeIf(j, "text", c.text, !c.text.empty());
    writeIf(j, "type", c.type, !c.type.empty());
    // 0 is a valid start, the beginning of the text, so only negative values count as not given.
    writeIf(j, "start", c.start, c.start >= 0);
    writeIf(j, "length", c.length, c.length >= 0);
}

}  // namespace vscode_debug
