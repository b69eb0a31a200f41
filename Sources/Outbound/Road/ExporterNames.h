#pragma once

// Keys of the exporters: request names, result rows and progress texts all use them, and the
// desktop looks up the last result of an exporter by them. Each text is a constant; those of the
// exporters that preferences switch on stand in ExporterTable.
class ExporterNames
{
public:
    ExporterNames() = delete;

    static const char* Anonymous();
    static const char* DEM();
    static const char* Stridely();
    static const char* MapMyFitness();
    static const char* RunKeeper();
    static const char* Endomondo();
    static const char* MyFitnessPal();
    static const char* NikePlus();
    static const char* Jawbone();
    static const char* TaiwanStridely();
    static const char* Strava();
    static const char* KML();
    static const char* GPX();
    static const char* TCX();
    static const char* PWX();
    static const char* FIT();
    static const char* CSV();
    // The maker's own upload; its request lives in the upload library, not here.
    static const char* Bramble();
};
