#pragma once

namespace tenvar
{

/** A non-owning reference to a const object (T is a const type), by which layouts, containers,
    histograms and coefficient sets travel through parameter maps and results while keeping their
    identity. Copies refer to the same object; equality compares addresses, never contents.

    The referred object must outlive every copy and every tenvar::any holding one; nothing here
    checks that. Binding to a temporary is refused at compile time. Any thread; one at a time. */
template <typename T> class ReferenceWrapper
{
public:
    explicit ReferenceWrapper (T& object) noexcept : pointer (&object) {}
    ReferenceWrapper (T&&) = delete;

    T& get() const noexcept { return *pointer; }

    friend bool operator== (const ReferenceWrapper& a, const ReferenceWrapper& b) { return a.pointer == b.pointer; }
    friend bool operator!= (const ReferenceWrapper& a, const ReferenceWrapper& b) { return a.pointer != b.pointer; }

private:
    T* pointer;
};

} // namespace tenvar
