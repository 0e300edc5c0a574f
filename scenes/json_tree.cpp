#include "scenes/json_tree.h"

#include <cstring>
#include <iterator>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/data_file.h"

namespace {

// A character iterator that tells how far the parser has read, so that each
// SAX event can be placed in the text.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at;
    const char** furthest;  // the parser's read position, shared by the copies the parser makes

    const char& operator*() const { return *at; }
    CountingIterator& operator++() {
        ++at;
        if (at > *furthest) *furthest = at;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at == other.at; }
    bool operator!=(const CountingIterator& other) const { return at != other.at; }
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

using Json = nlohmann::json;

// Builds the tree from SAX events. A container's children are collected
// while it is open and stored together when it closes.
struct TreeBuilder {
    JsonTree& tree;
    const char* text;
    const char* end;
    const char* read = nullptr;  // the parser's position
    size_t lineOffset = 0;       // counting lines incrementally: events come in text order
    uint32_t line = 1;
    std::string error;

    struct Open {
        JsonValue value;
        std::vector<JsonValue> children;  // members: key, value, key, value ...
        std::unordered_set<std::string> keys;
    };
    std::vector<Open> open;
    JsonValue document;
    size_t made = 0;

    TreeBuilder(JsonTree& t, const char* begin, size_t size) : tree(t), text(begin), end(begin + size), read(begin) {}

    // The line of offset.
    uint32_t lineAt(size_t offset) {
        for (; lineOffset < offset; ++lineOffset)
            if (text[lineOffset] == '\n') ++line;
        return line;
    }

    // Where the token just read ends: before any character the parser read
    // ahead (a number is known to end only at the character after it).
    size_t tokenEnd() const {
        size_t at = static_cast<size_t>(read - text);
        while (at > 0 && isSpace(text[at - 1])) --at;
        return at > 0 ? at - 1 : 0;
    }

    bool add(JsonValue value) {
        if (++made > JsonTree::MaxValues) {
            error = "more than " + std::to_string(JsonTree::MaxValues) + " values";
            return false;
        }
        if (value.line == 0) value.line = lineAt(tokenEnd());
        if (open.empty())
            document = value;
        else
            open.back().children.push_back(value);
        return true;
    }

    bool addNumber(double number, bool integer) {
        // The number as written, read back from the text: the last run of
        // number characters before where the parser stands.
        size_t stop = static_cast<size_t>(read - text);
        while (stop > 0 && !isNumberChar(text[stop - 1])) --stop;
        size_t start = stop;
        while (start > 0 && isNumberChar(text[start - 1])) --start;
        JsonValue v;
        v.kind = JsonValue::Number;
        v.number = number;
        v.integer = integer;
        v.text = static_cast<uint32_t>(tree.strings.size());
        tree.strings.emplace_back(text + start, stop - start);
        return add(v);
    }

    bool null() {
        JsonValue v;
        return add(v);
    }
    bool boolean(bool b) {
        JsonValue v;
        v.kind = JsonValue::Boolean;
        v.boolean = b;
        return add(v);
    }
    bool number_integer(Json::number_integer_t n) { return addNumber(static_cast<double>(n), true); }
    bool number_unsigned(Json::number_unsigned_t n) { return addNumber(static_cast<double>(n), true); }
    bool number_float(Json::number_float_t n, const std::string&) { return addNumber(n, false); }
    bool string(std::string& s) {
        JsonValue v;
        v.kind = JsonValue::String;
        v.text = static_cast<uint32_t>(tree.strings.size());
        tree.strings.push_back(std::move(s));
        return add(v);
    }
    bool binary(Json::binary_t&) { return false; }  // never in JSON text

    bool start(JsonValue::Kind kind) {
        if (++made > JsonTree::MaxValues) {
            error = "more than " + std::to_string(JsonTree::MaxValues) + " values";
            return false;
        }
        Open o;
        o.value.kind = kind;
        o.value.line = lineAt(tokenEnd());
        open.push_back(std::move(o));
        return true;
    }
    bool finish() {
        Open o = std::move(open.back());
        open.pop_back();
        o.value.first = static_cast<uint32_t>(tree.values.size());
        o.value.count = static_cast<uint32_t>(o.value.kind == JsonValue::Object ? o.children.size() / 2
                                                                                 : o.children.size());
        tree.values.insert(tree.values.end(), o.children.begin(), o.children.end());
        --made;  // counted at the start
        return add(o.value);
    }
    bool start_object(std::size_t) { return start(JsonValue::Object); }
    bool end_object() { return finish(); }
    bool start_array(std::size_t) { return start(JsonValue::Array); }
    bool end_array() { return finish(); }
    bool key(std::string& k) {
        Open& o = open.back();
        if (!o.keys.insert(k).second) {
            error = std::to_string(lineAt(tokenEnd())) + ": duplicate key " + ::quoted(k);
            return false;
        }
        JsonValue v;
        v.kind = JsonValue::String;
        v.text = static_cast<uint32_t>(tree.strings.size());
        v.line = lineAt(tokenEnd());
        tree.strings.push_back(std::move(k));
        o.children.push_back(v);
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        // position counts the characters read, the bad one included.
        const size_t at = position > 0 ? position - 1 : 0;
        size_t lineStart = 0;
        uint32_t errorLine = 1;
        for (size_t i = 0; i < at && text + i < end; ++i)
            if (text[i] == '\n') {
                ++errorLine;
                lineStart = i + 1;
            }
        // nlohmann's text after "column N: ", its place already given here.
        std::string what = e.what();
        const size_t column = what.find("column ");
        const size_t colon = column == std::string::npos ? std::string::npos : what.find(": ", column);
        if (colon != std::string::npos) what = what.substr(colon + 2);
        std::string shown = ::quoted(what, 160);
        shown = shown.substr(1, shown.rfind('"') - 1);  // escaped, without the quotes
        error = std::to_string(errorLine) + ":" + std::to_string(at - lineStart + 1) + ": " + shown;
        return false;
    }
};

}  // namespace

bool JsonTree::parse(const char* text, size_t size, std::string& error) {
    values.clear();
    strings.clear();
    values.emplace_back();  // the document, stored last at index 0
    TreeBuilder builder(*this, text, size);
    CountingIterator first{text, &builder.read}, last{text + size, &builder.read};
    const bool ok = Json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true, false);
    if (!ok) {
        error = builder.error.empty() ? "syntax error" : builder.error;
        if (error.find(':') == std::string::npos || !(error[0] >= '0' && error[0] <= '9'))
            error = std::to_string(builder.lineAt(builder.tokenEnd())) + ": " + error;
        values.clear();
        strings.clear();
        return false;
    }
    values[0] = builder.document;
    return true;
}

const JsonValue* JsonTree::member(const JsonValue& object, const char* name) const {
    for (uint32_t i = 0; i < object.count; ++i)
        if (strings[values[object.first + 2 * i].text] == name) return &values[object.first + 2 * i + 1];
    return nullptr;
}

const std::string& JsonTree::key(const JsonValue& object, uint32_t i) const {
    return strings[values[object.first + 2 * i].text];
}

const JsonValue& JsonTree::memberValue(const JsonValue& object, uint32_t i) const {
    return values[object.first + 2 * i + 1];
}

const JsonValue& JsonTree::element(const JsonValue& array, uint32_t i) const { return values[array.first + i]; }
