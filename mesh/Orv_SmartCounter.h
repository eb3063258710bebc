// Intrusive reference count, base of vertices and faces.
//
// Protocol: whoever stores an element pointer in a counted slot (mesh array slot, face corner,
// vertex user data) calls UseIt(); whoever drops it calls CheckAndDelete(), which deletes the
// element when its last reference goes. Elements are never deleted directly.
#pragma once

namespace Orv {

class Orv_SmartCounter {
 public:
  Orv_SmartCounter() : UseCount_(0) {}
  // A copy is a new object: it starts without holders.
  Orv_SmartCounter(const Orv_SmartCounter&) : UseCount_(0) {}
  Orv_SmartCounter& operator=(const Orv_SmartCounter&) { return *this; }
  virtual ~Orv_SmartCounter() {}

  void UseIt() { ++UseCount_; }
  void ReleaseIt() { --UseCount_; }
  bool NoLongerUsed() const { return UseCount_ == 0; }
  int GetUseCount() const { return UseCount_; }

  // Null gives false. Otherwise drops one reference and deletes p (true) when none is left.
  static bool CheckAndDelete(Orv_SmartCounter* p);

 protected:
  int UseCount_;
};

}  // namespace Orv
