// The production documents' and their nodes' texts, in English.
import { mergeTables } from '../../shell/i18n/tables';
import { productionCardsEn } from './cardsEn';
import { productionWorkbenchEn } from './workbenchEn';

const base = {
  node: {
    creativeDocument: {
      defaultTitle: 'Draft',
      defaultSectionTitle: 'Chapter {{number}}',
      template: {
        freeform: 'Freeform',
        'creative-brief': 'Creative requirements',
        'literary-script': 'Story script',
        'shot-script': 'Shot content',
        'story-bible': 'Characters and world',
        'handoff-package': 'Delivery checklist',
      },
    },
    text: {
      status: { working: 'Editing', sealed: 'Referenced' },
      transmitModeTransmit: 'Transmit',
      transmitModePreview: 'Preview',
      transmitModeHint: 'Transmit mode: used as generation node input in inference; preview mode: view-only, not used in inference',
    },
    storyboard: {
      emptyFrame: "Empty frame",
      editFrame: "Edit this frame",
      replaceFromInput: "Replace with input image",
      frameDescriptionPlaceholder: "Panel {{index}} description",
      noInputImages: "No input images",
      exportSettings: "Export Settings",
      gridFormat: "{{rows}} rows × {{cols}} cols ({{total}} frames)",
      packing: "Pack as single long image",
      packDownload: "Download frame by frame",
      exporting: "Exporting...",
      mergeFrames: "Merge frames",
      showFrameIndex: "Show frame index",
      showFrameNote: "Show frame description",
      imageFit: "Image fit mode",
      imageFitCover: "Cover",
      imageFitContain: "Contain",
      frameIndexPrefix: "Frame index prefix",
      notePlacement: "Note placement",
      notePlacementOverlay: "Overlay on image",
      notePlacementBottom: "Place at bottom",
      cellGap: "Cell gap",
      fontSize: "Font size",
      backgroundColor: "Background color",
      textColor: "Text color",
      exportComplete: "Export complete",
      exportPathLabel: "Saved to: ",
      openFolder: "Open folder",
    },
    textAnnotation: {
      empty: 'Empty text',
      placeholder: 'Write Markdown text. It will render when unselected.',
    },
    production: {
      shotStatus: {
        draft: 'Draft',
        ready: 'Ready',
        generating: 'Generating',
        review: 'In review',
        accepted: 'Accepted',
        'needs-rework': 'Needs rework',
      },
    },
  },
};

export const productionEn = mergeTables(mergeTables(mergeTables({}, base), productionCardsEn), productionWorkbenchEn);
