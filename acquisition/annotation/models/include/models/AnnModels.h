#pragma once
// Every annotation model kind, for code that builds or copies them by kind
// (display attributes, presentation-state files, the annotation manager).

#include "models/CAnnAngle.h"
#include "models/CAnnCobb.h"
#include "models/CAnnLineMsr.h"
#include "models/CAnnMarker.h"
#include "models/CAnnNorberg.h"
#include "models/CAnnObj.h"
#include "models/CAnnTPLO.h"
#include "models/CAnnTTA.h"
#include "models/CAnnText.h"
#include "models/CAnnVHS.h"
