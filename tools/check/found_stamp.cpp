#include "tools/check/found_stamp.h"

const char* KernelName(StampKernel kernel) {
  switch (kernel) {
    case StampKernel::kBilinear:
      return "bilinear";
    case StampKernel::kBicubic:
      return "bicubic";
    case StampKernel::kLanczos:
      return "lanczos";
    case StampKernel::kPoint:
      return "neighbor";
    case StampKernel::kFastBilinear:
      return "fast_bilinear";
    case StampKernel::kBox:
      break;
  }
  return "area";
}

FoundStamp FoundStamp::InField(int parity) const {
  FoundStamp field = *this;
  // Frame row y is field row (y - parity) / 2, its centre a quarter row
  // below that field row's top.
  field.top = (top - parity) / 2 + 0.25;
  field.scaleY = scaleY / 2;
  return field;
}

FoundStamp FoundStamp::FromField(int parity) const {
  FoundStamp frame = *this;
  frame.top = (top - 0.25) * 2 + parity;
  frame.scaleY = scaleY * 2;
  return frame;
}
