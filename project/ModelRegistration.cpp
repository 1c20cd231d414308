// The registration records of the model types.
#include "project/ModelRegistration.h"

namespace
{

// Zero-initialised before any dynamic initialiser runs, so a subsystem may
// register from a static object's constructor.
ModelRegistration Registrations[LastModelType + 1];
const ModelRegistration NoRegistration = {};

} // namespace

ModelRegistration* EditModelRegistration(int code)
{
  if (!IsModelTypeCode(code) || ModelTypeHas(code, MODEL_FLAG_UNUSED))
    return nullptr;
  return &Registrations[code];
}

const ModelRegistration& GetModelRegistration(int code)
{
  if (!IsModelTypeCode(code))
    return NoRegistration;
  return Registrations[code];
}
