#pragma once
// The root of the class hierarchy.

#include <cstdint>

namespace velmora::rtl {

class TObject {
 public:
  TObject();
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  // A number never reused in the process, so that a weak reference to a freed object
  // cannot resolve to a newer object that took its address.
  std::uint64_t ObjectId() const { return objectId_; }
  // The living object with this id, or nullptr once it has been destroyed.
  static TObject* FindLiveObject(std::uint64_t objectId);

 private:
  std::uint64_t objectId_;
};

}  // namespace velmora::rtl
