/*
 * Builds one variable's JSON object by appending straight to the caller's string. Every text that
 * will be written is checked first, because nothing already appended is taken back. Members then
 * go out through two overloads, one quoting and escaping a text, the other printing a bare number.
 * Optional members bring their own trailing comma, which holds because members that are always
 * written follow them.
 */
#include "dap/VariableText.h"

#include <string_view>

#include "common/Utf8Text.h"

namespace vscode_debug {

namespace {

// A JSON string as the JSON library's dump writes it (the same escapes;
// the texts here are valid UTF-8, checked before).
void appendEscaped(std::string_view text, std::string& out) {
    out.push_back('"');
    textutil::appendJsonStringContent(out, text);
    out.push_back('"');
}

// The name goes out unescaped, so it must be a literal that needs no escapes; only the text is
// escaped.
void appendMember(const char* name, std::string_view text, std::string& out) {
    out.push_back('"');
    out.append(name);
    out.append("\":");
    appendEscaped(text, out);
}

void appendMember(const char* name, int number, std::string& out) {
    out.push_back('"');
    out.append(name);
    out.append("\":");
    out.append(std::to_string(number));
}

// Attributes and kind are always written, visibility only when set: kind "data" with no attributes
// gives "presentationHint":{"attributes":[],"kind":"data"}.
void appendHint(const VariablePresentationHint& hint, std::string& out) {
    out.append("\"presentationHint\":{\"attributes\":[");
    for (std::size_t i = 0; i < hint.attributes.size(); ++i) {
        if (i > 0) out.push_back(',');
        appendEscaped(hint.attributes[i], out);
    }
    out.append("],");
    appendMember("kind", hint.kind, out);
    if (!hint.visibility.empty()) {
        out.push_back(',');
        appendMember("visibility", hint.visibility, out);
    }
    out.push_back('}');
}

bool allValidUtf8(const Variable& v) {
    const VariablePresentationHint& hint = v.presentationHint;
    if (!textutil::isValidUtf8(v.name) || !textutil::isValidUtf8(v.value) ||
        !textutil::isValidUtf8(v.type) || !textutil::isValidUtf8(v.evaluateName))
        return false;
    // Without a kind the hint is not written at all, so its other texts need no check.
    if (hint.kind.empty()) return true;
    if (!textutil::isValidUtf8(hint.kind) || !textutil::isValidUtf8(hint.visibility)) return false;
    for (const std::string& attribute : hint.attributes)
        if (!textutil::isValidUtf8(attribute)) return false;
    return true;
}

}  // namespace

// The members as to_json(Variable) writes them, in the order of their names,
// which is the order the library's objects keep.
bool appendVariableText(const Variable& v, std::string& out) {
    if (!allValidUtf8(v)) return false;
    out.push_back('{');
    if (!v.evaluateName.empty()) {
        appendMember("evaluateName", v.evaluateName, out);
        out.push_back(',');
    }
    // A count of zero or less leaves the member out, whereas variablesReference is written even
    // when 0.
    if (v.indexedVariables > 0) {
        appendMember("indexedVariables", v.indexedVariables, out);
        out.push_back(',');
    }
    appendMember("name", v.name, out);
    out.push_back(',');
    if (v.namedVariables > 0) {
        appendMember("namedVariables", v.namedVariables, out);
        out.push_back(',');
    }
    if (!v.presentationHint.kind.empty()) {
        appendHint(v.presentationHint, out);
        out.push_back(',');
    }
    appendMember("type", v.type, out);
    out.push_back(',');
    appendMember("value", v.value, out);
    out.push_back(',');
    appendMember("variablesReference", v.variablesReference, out);
    out.push_back('}');
    return true;
}

}  // namespace vscode_debug
