// The network settings with their standard values.
#include "xfm/runtime/XfmNetworkSeam.h"

XfmNetworkSettings& XfmNetwork()
{
  static XfmNetworkSettings settings = {21, 25, nullptr, nullptr, 5000, 120.0};
  return settings;
}
