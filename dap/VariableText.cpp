#include "dap/VariableText.h"

#include <string_view>

#include "common/Utf8Text.h"

namespace vscode_debug {

namespace {

// The short escapes the JSON library's dump writes, or none.
const char* shortEscape(unsigned char byte) {
    switch (byte) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return nullptr;
    }
}

bool needsEscape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

// The escapes of the JSON library's dump: the short ones, \u00xx (lower-case
// hex) for the other controls; every other byte, DEL and UTF-8 sequences
// included, as it is. Runs without an escape are copied whole.
void appendEscaped(std::string_view text, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (!needsEscape(byte)) continue;
        out.append(text.substr(run, at - run));
        run = at + 1;
        if (const char* escape = shortEscape(byte)) {
            out.append(escape);
            continue;
        }
        out.append("\\u00");
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0xf]);
    }
    out.append(text.substr(run));
    out.push_back('"');
}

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
