// RyTypes.h: the small shared types of the foundation library.
//
// Every foundation header includes this one.  It holds no state.
#ifndef RY_TYPES_H
#define RY_TYPES_H

// The foundation library's truth type: an integer that is 1 for true and 0
// for false.  Comparison operators of the strings return it.
typedef int RyBool;

const RyBool RyTrue = 1;
const RyBool RyFalse = 0;

#endif  // RY_TYPES_H
