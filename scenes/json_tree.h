// A JSON document read into a compact tree that remembers where each value
// stands in the text, so that a reader can name the line of a bad value.
// Parsed with nlohmann-json's SAX interface (its own documents keep no
// positions), strictly: duplicate keys are an error, and so is a document of
// more than MaxValues values, which bounds the tree's memory whatever the
// file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct JsonValue {
    enum Kind : uint8_t { Null, Boolean, Number, String, Array, Object };
    Kind kind = Null;
    bool boolean = false;
    bool integer = false;  // a number written without fraction or exponent
    uint32_t line = 0;     // 1-based, where the value (or its opening bracket) stands
    double number = 0.0;   // as nlohmann reads it (an integer, or the nearest double)
    uint32_t text = 0;     // String: index into JsonTree::strings; Number: the number as written
    uint32_t first = 0;    // Array, Object: first child in JsonTree::values (members: key, then value)
    uint32_t count = 0;    // Array: elements; Object: members
};

struct JsonTree {
    static constexpr size_t MaxValues = 1000000;

    std::vector<JsonValue> values;     // values[0] is the document; children of a value are contiguous
    std::vector<std::string> strings;  // string values, member keys and number texts

    // Reads text; on failure returns false with error set to
    // "LINE:COLUMN: what is wrong" (the caller puts the file name in front).
    bool parse(const char* text, size_t size, std::string& error);

    const JsonValue& root() const { return values[0]; }
    // An object's member value by key, or null.
    const JsonValue* member(const JsonValue& object, const char* key) const;
    const std::string& key(const JsonValue& object, uint32_t i) const;  // of member i
    const JsonValue& memberValue(const JsonValue& object, uint32_t i) const;
    const JsonValue& element(const JsonValue& array, uint32_t i) const;
    const std::string& string(const JsonValue& v) const { return strings[v.text]; }
};
