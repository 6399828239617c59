// Heap bytes for the stream buffers, left uninitialised when they are made.
//
// Every byte of a stream buffer is written, by read(2) or by the program,
// before it is read, so zeroing them first is wasted: for the two 64 KiB
// buffers it was a third of the instructions before the first prompt, and
// it touched every page of them.
#ifndef PHONEBOOK_BYTES_HPP
#define PHONEBOOK_BYTES_HPP

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

// std::allocator, except that an element made without a value is
// default-initialised (for char: left as it is) instead of zeroed.
template <typename T>
class DefaultInitAllocator {
 public:
  using value_type = T;

  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* start, std::size_t count) noexcept {
    std::allocator<T>().deallocate(start, count);
  }

  // Only an element made without a value is left as it is: one made with
  // arguments is made by std::allocator_traits, as std::allocator makes it.
  template <typename U>
  void construct(U* place) {
    ::new (static_cast<void*>(place)) U;
  }

  friend bool operator==(const DefaultInitAllocator& /*left*/,
                         const DefaultInitAllocator& /*right*/) {
    return true;
  }
  friend bool operator!=(const DefaultInitAllocator& /*left*/,
                         const DefaultInitAllocator& /*right*/) {
    return false;
  }
};

using Bytes = std::vector<char, DefaultInitAllocator<char>>;

#endif  // PHONEBOOK_BYTES_HPP
