// One reference to a COM object, released with its owner.
#pragma once

#include <utility>

namespace sb {

template <class T>
class Com {
 public:
  Com() = default;
  ~Com() { Reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For the out-parameter of a call that hands over a reference.
  void** Out() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }
  T** Address() {
    Reset();
    return &p_;
  }
  void Swap(Com& other) { std::swap(p_, other.p_); }
  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace sb
