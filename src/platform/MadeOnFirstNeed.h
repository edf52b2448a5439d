#pragma once

#include <memory>

// A part of an object that few objects of a large set ever need (a
// document's queued requests, a volume node's transfers): made the first
// time something is written to it, read as an empty part until then, and
// given back once it holds nothing any more. It costs a pointer while it
// is not made.
template <typename Part>
class MadeOnFirstNeed {
public:
    MadeOnFirstNeed() = default;
    // A copy has a part of its own, made only when the original has one.
    MadeOnFirstNeed(const MadeOnFirstNeed &other) : m_part(other.m_part ? std::make_unique<Part>(*other.m_part) : nullptr) {}
    MadeOnFirstNeed &operator=(const MadeOnFirstNeed &other)
    {
        if (this != &other)
            m_part = other.m_part ? std::make_unique<Part>(*other.m_part) : nullptr;
        return *this;
    }
    MadeOnFirstNeed(MadeOnFirstNeed &&) noexcept = default;
    MadeOnFirstNeed &operator=(MadeOnFirstNeed &&) noexcept = default;

    // To write: made on first use.
    Part &toChange()
    {
        if (!m_part)
            m_part = std::make_unique<Part>();
        return *m_part;
    }
    // To read: an empty part while none was made.
    const Part &soFar() const
    {
        static const Part none;
        return m_part ? *m_part : none;
    }
    // To change only a part already made: `if (part) part->...`.
    explicit operator bool() const { return bool(m_part); }
    Part *operator->() const { return m_part.get(); }
    void reset() { m_part.reset(); }

private:
    std::unique_ptr<Part> m_part;
};
