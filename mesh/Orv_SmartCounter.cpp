/*
 * Deletes through the base's virtual destructor; once true is returned, the caller's pointer
 * dangles.
 */
#include "Orv_SmartCounter.h"

namespace Orv {

bool Orv_SmartCounter::CheckAndDelete(Orv_SmartCounter* p) {
  if (p == nullptr) return false;
  p->ReleaseIt();
  if (p->NoLongerUsed()) {
    delete p;
    return true;
  }
  return false;
}

}  // namespace Orv
