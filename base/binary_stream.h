// Little-endian binary records: a writer that appends to a string and a
// reader that never reads past its bytes. The reader's first problem stops
// it and is kept as "byte N: problem", N the offset where the value that is
// wrong begins; every read after that fails too, so a parser may check once
// at the end of a stretch of reads. x86-64 is little-endian, so values are
// copied as they lie in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

struct BinaryWriter {
    std::string& out;

    explicit BinaryWriter(std::string& target) : out(target) {}

    // A value of a type without padding (integers, floats, Vec4, Mat3, ...)
    // or n of them, as they lie in memory.
    template <typename T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable<T>::value, "a plain value");
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    template <typename T>
    void putArray(const T* values, size_t n) {
        static_assert(std::is_trivially_copyable<T>::value, "plain values");
        if (n != 0) out.append(reinterpret_cast<const char*>(values), n * sizeof(T));
    }
    void putBool(bool b) { put(static_cast<uint8_t>(b ? 1 : 0)); }
    // A string: its u32 length, then its bytes.
    void putString(const std::string& s) {
        put(static_cast<uint32_t>(s.size()));
        out.append(s);
    }
};

struct BinaryReader {
    const char* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    std::string error;  // "byte N: problem", empty while all is well

    BinaryReader(const char* bytes, size_t n) : data(bytes), size(n) {}

    bool ok() const { return error.empty(); }
    size_t left() const { return size - at; }

    // Records a problem with the value that began at byte where (the first
    // problem wins); returns false.
    bool failAt(size_t where, const std::string& problem) {
        if (error.empty()) error = "byte " + std::to_string(where) + ": " + problem;
        at = size;
        return false;
    }
    bool fail(const std::string& problem) { return failAt(at, problem); }

    // Whether n more bytes are there; a problem ("truncated") when not.
    bool need(size_t n, const char* what) {
        if (!ok()) return false;
        if (n <= left()) return true;
        return fail(std::string("truncated: ") + what + " needs " + std::to_string(n) + " bytes, " +
                    std::to_string(left()) + " left");
    }

    template <typename T>
    bool get(T& value, const char* what) {
        static_assert(std::is_trivially_copyable<T>::value, "a plain value");
        if (!need(sizeof value, what)) return false;
        std::memcpy(&value, data + at, sizeof value);
        at += sizeof value;
        return true;
    }
    // n values into out (null: skipped, only checked to be there).
    template <typename T>
    bool getArray(T* out, size_t n, const char* what) {
        static_assert(std::is_trivially_copyable<T>::value, "plain values");
        if (!ok()) return false;
        if (n > left() / sizeof(T))
            return fail(std::string("truncated: ") + std::to_string(n) + " values of " + what + " need " +
                        std::to_string(sizeof(T)) + " bytes each, " + std::to_string(left()) + " left");
        if (out && n != 0) std::memcpy(out, data + at, n * sizeof(T));
        at += n * sizeof(T);
        return ok();
    }
    // A byte that must be 0 or 1.
    bool getBool(bool& b, const char* what) {
        const size_t where = at;
        uint8_t v = 0;
        if (!get(v, what)) return false;
        if (v > 1) return failAt(where, std::string(what) + " is " + std::to_string(v) + ", not 0 or 1");
        b = v == 1;
        return true;
    }
    // A string of at most maxBytes: its length is checked against that and
    // against the bytes left before anything is allocated.
    bool getString(std::string& s, size_t maxBytes, const char* what) {
        const size_t where = at;
        uint32_t n = 0;
        if (!get(n, what)) return false;
        if (n > maxBytes)
            return failAt(where, std::string(what) + " of " + std::to_string(n) + " bytes, more than the " +
                                     std::to_string(maxBytes) + " allowed");
        if (!need(n, what)) return false;
        s.assign(data + at, n);
        at += n;
        return true;
    }
};
