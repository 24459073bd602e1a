// RyAddress.h: an untyped pointer with byte arithmetic.
//
// The arrays keep their element block as an RyAddress so that element
// offsets are computed in bytes without casts at every use.  No state.
#ifndef RY_ADDRESS_H
#define RY_ADDRESS_H

class RyAddress {
 public:
  void *addr;  // the pointer; null by default

  RyAddress() : addr(nullptr) {}
  RyAddress(void *p) : addr(p) {}

  // Byte offsets.  The result points `n` bytes after (before) this address.
  RyAddress operator+(unsigned short n) const { return RyAddress(bytes() + n); }
  RyAddress operator+(unsigned int n) const { return RyAddress(bytes() + n); }
  RyAddress operator+(unsigned long n) const { return RyAddress(bytes() + n); }
  RyAddress operator+(int n) const { return RyAddress(bytes() + n); }
  RyAddress operator-(unsigned short n) const { return RyAddress(bytes() - n); }
  RyAddress operator-(unsigned int n) const { return RyAddress(bytes() - n); }
  RyAddress operator-(unsigned long n) const { return RyAddress(bytes() - n); }
  RyAddress operator-(int n) const { return RyAddress(bytes() - n); }
  RyAddress &operator+=(unsigned short n) {
    addr = bytes() + n;
    return *this;
  }
  RyAddress &operator+=(unsigned int n) {
    addr = bytes() + n;
    return *this;
  }
  RyAddress &operator+=(unsigned long n) {
    addr = bytes() + n;
    return *this;
  }
  RyAddress &operator-=(unsigned short n) {
    addr = bytes() - n;
    return *this;
  }
  RyAddress &operator-=(unsigned int n) {
    addr = bytes() - n;
    return *this;
  }
  RyAddress &operator-=(unsigned long n) {
    addr = bytes() - n;
    return *this;
  }

  bool operator==(const RyAddress &o) const { return addr == o.addr; }
  bool operator!=(const RyAddress &o) const { return addr != o.addr; }
  bool operator<(const RyAddress &o) const { return bytes() < o.bytes(); }
  bool operator<=(const RyAddress &o) const { return bytes() <= o.bytes(); }
  bool operator>(const RyAddress &o) const { return bytes() > o.bytes(); }
  bool operator>=(const RyAddress &o) const { return bytes() >= o.bytes(); }

  // The plain pointer.
  operator void *() const { return addr; }

 private:
  char *bytes() const { return static_cast<char *>(addr); }
};

#endif  // RY_ADDRESS_H
