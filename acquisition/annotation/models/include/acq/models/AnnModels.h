#pragma once
// Every annotation model kind, for code that builds or copies them by kind
// (display attributes, presentation-state files, the annotation manager).

#include "acq/models/CAnnAngle.h"
#include "acq/models/CAnnCobb.h"
#include "acq/models/CAnnLineMsr.h"
#include "acq/models/CAnnMarker.h"
#include "acq/models/CAnnNorberg.h"
#include "acq/models/CAnnObj.h"
#include "acq/models/CAnnTPLO.h"
#include "acq/models/CAnnTTA.h"
#include "acq/models/CAnnText.h"
#include "acq/models/CAnnVHS.h"
