#pragma once
// What the series code asks of the program around it beyond the image
// host (progress, ws/image/ImageHost.h): the memory check and the unloading
// of idle series, the overlay templates and the study database. The
// application installs its form once at start-up (before any series is
// read); without one the defaults below hold: memory never low, no
// templates, no database. The installed host is called on the
// user-interface thread only: a worker reading files ahead for a series
// sees a form of its own (ws/series/SeriesFileDecoder.h).

namespace ws {

class DICOMDatabase;
class Series;
class XML;

class ISeriesHost {
public:
    virtual ~ISeriesHost() = default;

    // CheckSystemMemory without a message: false when memory is low.
    virtual bool MemoryAvailable() { return true; }
    // Under memory pressure: unload the idle series of every open document
    // but the one holding `keep`.
    virtual void UnloadIdleSeries(Series* /*keep*/) {}
    // The overlay text templates ("xmltmpl.dat"), or null.
    virtual XML* OverlayTemplates() { return nullptr; }
    virtual DICOMDatabase* Database() { return nullptr; }
};

// The installed host (never null: a default one until SetSeriesHost).
ISeriesHost& SeriesHost();
// The host must outlive every series; null restores the default.
void SetSeriesHost(ISeriesHost* host);

}  // namespace ws
