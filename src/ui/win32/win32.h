// Small Win32 helpers of the form toolkit: UTF-8/UTF-16 conversion and owning handles.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/win32/wide_text.h"

namespace vexa::ui::win32 {

using platform::win32::narrow;
using platform::win32::widen;
std::wstring window_text(HWND hwnd);

// Owns one window; destroys it with the object.
class OwnedWindow {
public:
    OwnedWindow() = default;
    explicit OwnedWindow(HWND h) : h_(h) {}
    OwnedWindow(const OwnedWindow&) = delete;
    OwnedWindow& operator=(const OwnedWindow&) = delete;
    OwnedWindow(OwnedWindow&& o) noexcept : h_(o.release()) {}
    OwnedWindow& operator=(OwnedWindow&& o) noexcept {
        reset(o.release());
        return *this;
    }
    ~OwnedWindow() { reset(); }
    HWND get() const { return h_; }
    HWND release() {
        HWND h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HWND h = nullptr) {
        if (h_ != nullptr && IsWindow(h_)) DestroyWindow(h_);
        h_ = h;
    }

private:
    HWND h_ = nullptr;
};

// Owns one GDI object (pen, brush, font, bitmap); deletes it with the object.
template <class H>
class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(H h) : h_(h) {}
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    GdiObject(GdiObject&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    GdiObject& operator=(GdiObject&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = o.h_;
            o.h_ = nullptr;
        }
        return *this;
    }
    ~GdiObject() { reset(); }
    H get() const { return h_; }
    void reset() {
        if (h_ != nullptr) DeleteObject(h_);
        h_ = nullptr;
    }

private:
    H h_ = nullptr;
};

// Selects an object into a device context for the lifetime of the guard.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ obj) : dc_(dc), old_(SelectObject(dc, obj)) {}
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    ~Selected() { SelectObject(dc_, old_); }

private:
    HDC dc_;
    HGDIOBJ old_;
};

// A memory device context compatible with another one.
class MemoryDc {
public:
    explicit MemoryDc(HDC like) : dc_(CreateCompatibleDC(like)) {}
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc() {
        if (dc_ != nullptr) DeleteDC(dc_);
    }
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

}  // namespace vexa::ui::win32
