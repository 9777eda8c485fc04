#include "session/door_session.h"

DoorSession door_session;
