// The production cards' and dialogs' texts, in English.
export const productionCardsEn = {
  "node": {
    "production": {
      "status": {
        "draft": "Draft",
        "approved": "Approved",
        "superseded": "Superseded"
      }
    },
    "creativeDocument": {
      "formalVersion": "Formal version",
      "draftVersion": "Editing draft",
      "sourceCount": "{{count}} source(s)",
      "openHint": "Double-click to open the draft",
      "emptySection": "Not filled in yet",
      "revision": "Revision {{number}} · {{status}}",
      "revisionHistory": "Revision history",
      "viewOnlyRevision": "You are viewing a previous revision. Switch to the current draft to edit.",
      "restoreAsDraft": "Create draft from this revision",
      "addSection": "Add section",
      "removeSection": "Delete section",
      "sectionPlaceholder": "Write content in Markdown",
      "inferred": {
        "confirmedSetting": "Confirmed setting",
        "character": "Character setting",
        "styleMood": "Style and mood",
        "storyOverview": "Story overview",
        "section": "Section {{number}}"
      },
      "shot": {
        "title": "Shot {{number}}",
        "number": "Shot number",
        "empty": "Shot content to be added",
        "add": "Add shot",
        "remove": "Delete shot",
        "moveUp": "Move shot up",
        "moveDown": "Move shot down",
        "scene": "Location",
        "scenePlaceholder": "Where this shot takes place",
        "narrativeSource": "Story basis",
        "narrativeSourcePlaceholder": "The story passage or beat this shot comes from",
        "action": "What happens",
        "actionPlaceholder": "What the characters do and how the event develops",
        "dialogue": "Dialogue and narration",
        "dialoguePlaceholder": "What should be spoken or heard in this shot",
        "emotion": "Emotional goal",
        "emotionPlaceholder": "What the audience should feel here",
        "visualIntent": "Visual intent",
        "visualIntentPlaceholder": "The main idea the image needs to communicate"
      },
      "export": {
        "action": "Export handoff",
        "chooseDirectory": "Choose where to save the handoff package",
        "approvalRequired": "Only an approved revision can be exported",
        "completed": "Handoff package exported",
        "summary": "Copied {{copied}} media files; {{missing}} assets could not be copied.",
        "failed": "The handoff package could not be exported. Check the destination and asset availability.",
        "blocked": "The handoff package is not ready ({{count}} required items): {{reasons}}",
        "issue": {
          "revision-not-approved": "The handoff revision has not been approved",
          "reference-node-missing": "The node referenced by “{{label}}” is missing",
          "unsupported-reference-type": "“{{label}}” is not deliverable media",
          "asset-id-missing": "“{{label}}” has no stable asset record",
          "media-still-running": "“{{label}}” is still generating",
          "provenance-unknown": "The source of “{{label}}” is unknown",
          "license-unknown": "The license for “{{label}}” is unknown",
          "license-restricted": "“{{label}}” is marked as restricted",
          "model-missing": "“{{label}}” has no model record",
          "cost-unsettled": "The cost for “{{label}}” has not settled",
          "review-missing": "“{{label}}” has not been reviewed"
        }
      }
    },
    "storyboardPreview": {
      "title": "Create Storyboard Workbench",
      "source": "Source: {{title}} · Formal script",
      "summary": "Shot plan suggestion: {{count}} shots · {{duration}} sec estimated",
      "open": "Preview shot plan",
      "createDraft": "Create workbench draft",
      "addShot": "Add shot",
      "removeShot": "Remove",
      "shotDescription": "Shot description",
      "shotSize": "Shot size",
      "duration": "Duration"
    },
    "productionTable": {
      "storyboardFrameCandidateTitle": "Shot {{shot}} storyboard grid",
      "shots": "Shots",
      "duration": "Total duration",
      "accepted": "Accepted",
      "formalVersion": "Formal plan",
      "draftVersion": "Plan draft",
      "scriptSourceCount": "{{count}} script sources",
      "empty": "No shot rows yet",
      "emptyShot": "Shot to be described",
      "openHint": "Double-click to edit the full storyboard workbench",
      "checkScriptUpdate": "Check script updates",
      "revisionHistory": "Revision history",
      "revision": "Revision {{number}} · {{status}}",
      "restoreAsDraft": "Create draft from this revision",
      "noScriptUpdate": "No newer script update is available.",
      "scriptUpdateDraftReady": {
        "title": "The updated plan draft is ready",
        "description": "Review the updated shots, then confirm the updated plan."
      },
      "searchShots": "Search shots",
      "noMatchingShots": "No matching shots",
      "moveShotUp": "Move shot up",
      "moveShotDown": "Move shot down",
      "cannotRemoveOnlyShot": "Keep at least one shot",
      "removeShot": "Delete shot",
      "shotDetail": "Shot {{shot}}",
      "designTab": "Shot design",
      "productionTab": "Production progress",
      "columns": {
        "duration": "Duration",
        "shotSize": "Shot size",
        "camera": "Camera",
        "scene": "Scene",
        "visualDescription": "Visual description",
        "dialogue": "Dialogue / narration",
        "soundDirection": "Sound direction",
        "imagePrompt": "Image prompt",
        "videoPrompt": "Video prompt"
      },
      "protectField": "Protect this field from agent updates",
      "unprotectField": "Allow agent-proposed updates for this field",
      "stage": {
        "storyboard": "Grid preview",
        "keyframe": "Formal still",
        "video": "Video clip"
      },
      "stageCandidateCount": "{{count}} candidate(s)",
      "candidateAccepted": "Accepted",
      "storyboardCandidateUnavailable": "This storyboard candidate is no longer available for acceptance.",
      "keyframeCandidateUnavailable": "This still candidate is no longer available for acceptance.",
      "videoCandidateUnavailable": "This video candidate is no longer available for acceptance.",
      "addShot": "Add shot",
      "confirmUpdatedPlan": "Confirm updated plan",
      "removeShotConfirm": "Delete shot {{shot}} from the current storyboard plan? Existing historical results will be retained.",
      "scriptUpdateTitle": "Script update check",
      "scriptUpdateSummary": "{{safe}} shots can update safely, {{conflicts}} need review, and {{unchanged}} are unchanged.",
      "conflictShot": "Protected fields in shot {{shot}}",
      "generatedField": {
        "scene": "Location",
        "visualDescription": "Visual description",
        "dialogue": "Dialogue and narration",
        "imagePrompt": "Image prompt",
        "videoPrompt": "Video prompt"
      },
      "keepMine": "Keep mine",
      "useScript": "Use script suggestion",
      "applyScriptUpdate": "Create updated plan draft",
      "applyScriptStructureUpdate": "Create a draft with these changes",
      "keepCurrentScriptUpdate": "Keep the current plan this time",
      "commitRejected": "The change was not applied: this workbench's shot bridges no longer match its shots. Check the bridges on the canvas and try again.",
      "keyframeDraftTitle": "Shot {{shot}} single-frame draft",
      "keyframeRevisionDraftTitle": "Shot {{shot}} single-frame remake draft",
      "videoDraftTitle": "Shot {{shot}} video draft",
      "videoRevisionDraftTitle": "Shot {{shot}} video remake draft",
      "createKeyframeDraft": "Make this shot's formal still",
      "createVideoDraft": "Make a video draft for this shot",
      "createStoryboardDraft": "Make storyboard grid",
      "storyboardDraftEmptyShots": "Selected shots have no scene/visual description. Fill them first."
    },
    "shotBridge": {
      "shotsCount": "shots"
    }
  },
  "project": {
    "confirmation": {
      "confirm": "Approve current version",
      "saving": "Saving confirmation…",
      "saveFailed": "The confirmation was not saved. Check the project and try again."
    }
  }
};
