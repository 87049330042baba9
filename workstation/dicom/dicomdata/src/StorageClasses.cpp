// The standard storage SOP classes a C-GET requestor offers to take back
// when it does not know which classes the objects have: the current (not
// retired) storage classes of images, presentation states, structured
// reports, documents, heart and sound waveforms, segmentations,
// registrations and the RT image; not the radiotherapy plans and records,
// the protocols, the ophthalmic measurements and reports, nor the security
// and industrial ones: 112 of them, so that with the 18 classes of
// PDU_Service::AddStandardStorageSyntaxes (a few retired) and the retrieve
// model they fit the 128 presentation contexts of one association.

#include "ws/dicomdata/SOPClass.h"

namespace ws {

const std::vector<const char*>& RetrievableStorageClasses() {
    static const std::vector<const char*> kClasses = {
        "1.2.840.10008.5.1.4.1.1.1",  // ComputedRadiographyImageStorage
        "1.2.840.10008.5.1.4.1.1.1.1",  // DigitalXRayImageStorageForPresentation
        "1.2.840.10008.5.1.4.1.1.1.1.1",  // DigitalXRayImageStorageForProcessing
        "1.2.840.10008.5.1.4.1.1.1.2",  // DigitalMammographyXRayImageStorageForPresentation
        "1.2.840.10008.5.1.4.1.1.1.2.1",  // DigitalMammographyXRayImageStorageForProcessing
        "1.2.840.10008.5.1.4.1.1.1.3",  // DigitalIntraOralXRayImageStorageForPresentation
        "1.2.840.10008.5.1.4.1.1.1.3.1",  // DigitalIntraOralXRayImageStorageForProcessing
        "1.2.840.10008.5.1.4.1.1.2",  // CTImageStorage
        "1.2.840.10008.5.1.4.1.1.2.1",  // EnhancedCTImageStorage
        "1.2.840.10008.5.1.4.1.1.2.2",  // LegacyConvertedEnhancedCTImageStorage
        "1.2.840.10008.5.1.4.1.1.3.1",  // UltrasoundMultiframeImageStorage
        "1.2.840.10008.5.1.4.1.1.4",  // MRImageStorage
        "1.2.840.10008.5.1.4.1.1.4.1",  // EnhancedMRImageStorage
        "1.2.840.10008.5.1.4.1.1.4.2",  // MRSpectroscopyStorage
        "1.2.840.10008.5.1.4.1.1.4.3",  // EnhancedMRColorImageStorage
        "1.2.840.10008.5.1.4.1.1.4.4",  // LegacyConvertedEnhancedMRImageStorage
        "1.2.840.10008.5.1.4.1.1.6.1",  // UltrasoundImageStorage
        "1.2.840.10008.5.1.4.1.1.6.2",  // EnhancedUSVolumeStorage
        "1.2.840.10008.5.1.4.1.1.7",  // SecondaryCaptureImageStorage
        "1.2.840.10008.5.1.4.1.1.7.1",  // MultiframeSingleBitSecondaryCaptureImageStorage
        "1.2.840.10008.5.1.4.1.1.7.2",  // MultiframeGrayscaleByteSecondaryCaptureImageStorage
        "1.2.840.10008.5.1.4.1.1.7.3",  // MultiframeGrayscaleWordSecondaryCaptureImageStorage
        "1.2.840.10008.5.1.4.1.1.7.4",  // MultiframeTrueColorSecondaryCaptureImageStorage
        "1.2.840.10008.5.1.4.1.1.9.1.1",  // TwelveLeadECGWaveformStorage
        "1.2.840.10008.5.1.4.1.1.9.1.2",  // GeneralECGWaveformStorage
        "1.2.840.10008.5.1.4.1.1.9.1.3",  // AmbulatoryECGWaveformStorage
        "1.2.840.10008.5.1.4.1.1.9.2.1",  // HemodynamicWaveformStorage
        "1.2.840.10008.5.1.4.1.1.9.3.1",  // CardiacElectrophysiologyWaveformStorage
        "1.2.840.10008.5.1.4.1.1.9.4.1",  // BasicVoiceAudioWaveformStorage
        "1.2.840.10008.5.1.4.1.1.9.4.2",  // GeneralAudioWaveformStorage
        "1.2.840.10008.5.1.4.1.1.11.1",  // GrayscaleSoftcopyPresentationStateStorage
        "1.2.840.10008.5.1.4.1.1.11.2",  // ColorSoftcopyPresentationStateStorage
        "1.2.840.10008.5.1.4.1.1.11.3",  // PseudoColorSoftcopyPresentationStateStorage
        "1.2.840.10008.5.1.4.1.1.11.4",  // BlendingSoftcopyPresentationStateStorage
        "1.2.840.10008.5.1.4.1.1.11.5",  // XAXRFGrayscaleSoftcopyPresentationStateStorage
        "1.2.840.10008.5.1.4.1.1.11.6",  // GrayscalePlanarMPRVolumetricPresentationStateStorage
        "1.2.840.10008.5.1.4.1.1.11.7",  // CompositingPlanarMPRVolumetricPresentationStateStorage
        "1.2.840.10008.5.1.4.1.1.11.8",  // AdvancedBlendingPresentationStateStorage
        "1.2.840.10008.5.1.4.1.1.11.9",  // VolumeRenderingVolumetricPresentationStateStorage
        "1.2.840.10008.5.1.4.1.1.11.10",  // SegmentedVolumeRenderingVolumetricPresentationStateStorage
        "1.2.840.10008.5.1.4.1.1.11.11",  // MultipleVolumeRenderingVolumetricPresentationStateStorage
        "1.2.840.10008.5.1.4.1.1.12.1",  // XRayAngiographicImageStorage
        "1.2.840.10008.5.1.4.1.1.12.1.1",  // EnhancedXAImageStorage
        "1.2.840.10008.5.1.4.1.1.12.2",  // XRayRadiofluoroscopicImageStorage
        "1.2.840.10008.5.1.4.1.1.12.2.1",  // EnhancedXRFImageStorage
        "1.2.840.10008.5.1.4.1.1.13.1.1",  // XRay3DAngiographicImageStorage
        "1.2.840.10008.5.1.4.1.1.13.1.2",  // XRay3DCraniofacialImageStorage
        "1.2.840.10008.5.1.4.1.1.13.1.3",  // BreastTomosynthesisImageStorage
        "1.2.840.10008.5.1.4.1.1.13.1.4",  // BreastProjectionXRayImageStorageForPresentation
        "1.2.840.10008.5.1.4.1.1.13.1.5",  // BreastProjectionXRayImageStorageForProcessing
        "1.2.840.10008.5.1.4.1.1.14.1",  // IntravascularOpticalCoherenceTomographyImageStorageForPresentation
        "1.2.840.10008.5.1.4.1.1.14.2",  // IntravascularOpticalCoherenceTomographyImageStorageForProcessing
        "1.2.840.10008.5.1.4.1.1.20",  // NuclearMedicineImageStorage
        "1.2.840.10008.5.1.4.1.1.30",  // ParametricMapStorage
        "1.2.840.10008.5.1.4.1.1.66",  // RawDataStorage
        "1.2.840.10008.5.1.4.1.1.66.1",  // SpatialRegistrationStorage
        "1.2.840.10008.5.1.4.1.1.66.2",  // SpatialFiducialsStorage
        "1.2.840.10008.5.1.4.1.1.66.3",  // DeformableSpatialRegistrationStorage
        "1.2.840.10008.5.1.4.1.1.66.4",  // SegmentationStorage
        "1.2.840.10008.5.1.4.1.1.66.5",  // SurfaceSegmentationStorage
        "1.2.840.10008.5.1.4.1.1.66.6",  // TractographyResultsStorage
        "1.2.840.10008.5.1.4.1.1.67",  // RealWorldValueMappingStorage
        "1.2.840.10008.5.1.4.1.1.68.1",  // SurfaceScanMeshStorage
        "1.2.840.10008.5.1.4.1.1.68.2",  // SurfaceScanPointCloudStorage
        "1.2.840.10008.5.1.4.1.1.77.1.1",  // VLEndoscopicImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.1.1",  // VideoEndoscopicImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.2",  // VLMicroscopicImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.2.1",  // VideoMicroscopicImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.3",  // VLSlideCoordinatesMicroscopicImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.4",  // VLPhotographicImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.4.1",  // VideoPhotographicImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.5.1",  // OphthalmicPhotography8BitImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.5.2",  // OphthalmicPhotography16BitImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.5.3",  // StereometricRelationshipStorage
        "1.2.840.10008.5.1.4.1.1.77.1.5.4",  // OphthalmicTomographyImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.5.5",  // WideFieldOphthalmicPhotographyStereographicProjectionImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.5.6",  // WideFieldOphthalmicPhotography3DCoordinatesImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.5.7",  // OphthalmicOpticalCoherenceTomographyEnFaceImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.5.8",  // OphthalmicOpticalCoherenceTomographyBscanVolumeAnalysisStorage
        "1.2.840.10008.5.1.4.1.1.77.1.6",  // VLWholeSlideMicroscopyImageStorage
        "1.2.840.10008.5.1.4.1.1.77.1.7",  // DermoscopicPhotographyImageStorage
        "1.2.840.10008.5.1.4.1.1.88.11",  // BasicTextSRStorage
        "1.2.840.10008.5.1.4.1.1.88.22",  // EnhancedSRStorage
        "1.2.840.10008.5.1.4.1.1.88.33",  // ComprehensiveSRStorage
        "1.2.840.10008.5.1.4.1.1.88.34",  // Comprehensive3DSRStorage
        "1.2.840.10008.5.1.4.1.1.88.35",  // ExtensibleSRStorage
        "1.2.840.10008.5.1.4.1.1.88.40",  // ProcedureLogStorage
        "1.2.840.10008.5.1.4.1.1.88.50",  // MammographyCADSRStorage
        "1.2.840.10008.5.1.4.1.1.88.59",  // KeyObjectSelectionDocumentStorage
        "1.2.840.10008.5.1.4.1.1.88.65",  // ChestCADSRStorage
        "1.2.840.10008.5.1.4.1.1.88.67",  // XRayRadiationDoseSRStorage
        "1.2.840.10008.5.1.4.1.1.88.68",  // RadiopharmaceuticalRadiationDoseSRStorage
        "1.2.840.10008.5.1.4.1.1.88.69",  // ColonCADSRStorage
        "1.2.840.10008.5.1.4.1.1.88.70",  // ImplantationPlanSRDocumentStorage
        "1.2.840.10008.5.1.4.1.1.88.71",  // AcquisitionContextSRStorage
        "1.2.840.10008.5.1.4.1.1.88.72",  // SimplifiedAdultEchoSRStorage
        "1.2.840.10008.5.1.4.1.1.88.73",  // PatientRadiationDoseSRStorage
        "1.2.840.10008.5.1.4.1.1.88.74",  // PlannedImagingAgentAdministrationSRStorage
        "1.2.840.10008.5.1.4.1.1.88.75",  // PerformedImagingAgentAdministrationSRStorage
        "1.2.840.10008.5.1.4.1.1.88.76",  // EnhancedXRayRadiationDoseSRStorage
        "1.2.840.10008.5.1.4.1.1.90.1",  // ContentAssessmentResultsStorage
        "1.2.840.10008.5.1.4.1.1.91.1",  // MicroscopyBulkSimpleAnnotationsStorage
        "1.2.840.10008.5.1.4.1.1.104.1",  // EncapsulatedPDFStorage
        "1.2.840.10008.5.1.4.1.1.104.2",  // EncapsulatedCDAStorage
        "1.2.840.10008.5.1.4.1.1.104.3",  // EncapsulatedSTLStorage
        "1.2.840.10008.5.1.4.1.1.104.4",  // EncapsulatedOBJStorage
        "1.2.840.10008.5.1.4.1.1.104.5",  // EncapsulatedMTLStorage
        "1.2.840.10008.5.1.4.1.1.128",  // PositronEmissionTomographyImageStorage
        "1.2.840.10008.5.1.4.1.1.128.1",  // LegacyConvertedEnhancedPETImageStorage
        "1.2.840.10008.5.1.4.1.1.130",  // EnhancedPETImageStorage
        "1.2.840.10008.5.1.4.1.1.131",  // BasicStructuredDisplayStorage
        "1.2.840.10008.5.1.4.1.1.481.1",  // RTImageStorage
    };
    return kClasses;
}

}  // namespace ws
