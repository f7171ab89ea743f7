// The agent's fixed vocabulary: the nine cooperating brain roles with what each
// may read, use and produce, and the 55 canvas capabilities with the operation
// each performs, whether it always needs the user's confirmation and the exact
// proposal shape the executor enforces. Compiled-in constants, read by the
// admission and the registry of executable capabilities.

export interface CapabilityEntry {
  id: string;
  operation: string;
  requiresConfirmation?: boolean;
  allowsObservedFactTargetsOnCreate?: boolean;
  instruction?: string;
}

export type CapabilityCatalog = (id: string) => CapabilityEntry | undefined;

export type BrainRole =
  | 'commander'
  | 'understanding'
  | 'strategy'
  | 'knowledge'
  | 'perception'
  | 'memory'
  | 'action'
  | 'verification'
  | 'expression';
export type ExecutionMode = 'model-required' | 'deterministic' | 'model-optional' | 'reuse';
export type ExecutionEngine = 'model' | 'program' | 'reuse';

export interface BrainRoleContract {
  id: `brain.${BrainRole}`;
  role: BrainRole;
  contractVersion: 1;
  inputSchemaVersion: 1;
  outputSchemaVersion: 1;
  responsibilities: readonly string[];
  prohibitions: readonly string[];
  defaultExecutionMode: ExecutionMode;
  allowedExecutionEngines: readonly ExecutionEngine[];
  allowedReadScopeKinds: readonly string[];
  allowedOutputKinds: readonly string[];
  earliestRuntimeStage: 3 | 4 | 5;
}

const role = (
  name: BrainRole,
  mode: ExecutionMode,
  engines: ExecutionEngine[],
  scopes: string[],
  outputs: string[],
  stage: 3 | 4 | 5,
  responsibilities: string[],
  prohibitions: string[],
): BrainRoleContract => ({
  id: `brain.${name}`,
  role: name,
  contractVersion: 1,
  inputSchemaVersion: 1,
  outputSchemaVersion: 1,
  responsibilities,
  prohibitions,
  defaultExecutionMode: mode,
  allowedExecutionEngines: engines,
  allowedReadScopeKinds: scopes,
  allowedOutputKinds: outputs,
  earliestRuntimeStage: stage,
});

const reviseException =
  'the one exception is zezaze.generation-prompt.revise, the update path for a prompt already used by a generation, which clones the prompt note and flips the old one to preview';

export const brainRoleContracts: readonly BrainRoleContract[] = [
  role(
    'commander',
    'model-required',
    ['model'],
    ['user-message', 'thread-context', 'brain-conclusion', 'task-notebook', 'zezaze', 'action-receipt', 'knowledge', 'skill', 'web', 'memory', 'event'],
    ['commander-decision'],
    3,
    [
      'Keep the overall goal, the current focus and the progress of the task.',
      'Pick the next bounded problem and the brain that receives it.',
      'Resolve returned conclusions into the next route.',
    ],
    [
      'Never write canvas data or call tools.',
      'Never bypass confirmation, cost, version or authorization checks.',
      'Never claim success before verification.',
    ],
  ),
  role(
    'understanding',
    'model-required',
    ['model'],
    ['user-message', 'conversation-source', 'thread-context', 'task-notebook', 'memory'],
    ['understanding'],
    3,
    [
      'Classify the user input against the current task.',
      "Extract explicit requirements, preserved and forbidden items and unknowns, each tied to the user's words.",
      'Flag exact resource-directory references for the commander.',
    ],
    [
      'Never invent a canvas object id.',
      `Never turn a requested modification into a creation; ${reviseException}.`,
      'Never choose brains, tools, strategy or memory writes.',
    ],
  ),
  role(
    'strategy',
    'model-optional',
    ['model', 'reuse'],
    ['user-message', 'thread-context', 'brain-conclusion', 'task-notebook', 'knowledge', 'skill', 'web', 'memory'],
    ['strategy'],
    4,
    [
      'Solve bounded creative and analytical problems such as scripts, prompts, explanations, node combinations and model trade-offs.',
      'Work from general knowledge and only the versioned resources handed over.',
      'Compare options, cost and risk and recommend a route.',
    ],
    ['Never dispatch another brain or widen the question.', 'Never execute tools.', 'Never present a proposal as done.'],
  ),
  role(
    'knowledge',
    'deterministic',
    ['program', 'model', 'reuse'],
    ['user-message', 'thread-context', 'brain-conclusion', 'task-notebook', 'knowledge', 'skill', 'web'],
    ['knowledge-selection'],
    4,
    [
      'Retrieve the smallest useful package of registered rules, capabilities, skills, workflows, local knowledge and approved web sources.',
      'Report the source versions, limits and gaps of every package.',
      'Keep retrieved knowledge apart from the creative decision it informs.',
    ],
    [
      'Never make the creative strategy or pick nodes or models.',
      'Never answer from ordinary model knowledge.',
      'Never turn a missing local source into a blocker.',
      'Never change real state.',
    ],
  ),
  role(
    'perception',
    'deterministic',
    ['program', 'model', 'reuse'],
    ['zezaze', 'action-receipt', 'event'],
    ['perception'],
    4,
    [
      'Request bounded observations of the canvas, versions, locks, media and receipts.',
      'Report the observed facts and the gaps between them.',
      'Report conflicts and possible staleness of what was observed.',
    ],
    ['Never modify the canvas or submit external work.', 'Never claim current existence from memory.', 'Never decide the route.'],
  ),
  role(
    'memory',
    'deterministic',
    ['program', 'model', 'reuse'],
    ['user-message', 'conversation-source', 'thread-context', 'brain-conclusion', 'task-notebook', 'memory'],
    ['memory-proposal', 'thread-context-update'],
    4,
    [
      'Find historical candidates for the current task.',
      'Decide whether to remember, replace, ignore or forget each candidate.',
      'Give the source and the reason of each proposal.',
    ],
    [
      'Never treat history as a current canvas fact.',
      'Never store a model guess or a one-off request as long-term memory.',
      'Never claim a save without a memory-service receipt.',
    ],
  ),
  role(
    'action',
    'deterministic',
    ['program', 'model', 'reuse'],
    ['user-message', 'thread-context', 'brain-conclusion', 'task-notebook', 'zezaze', 'action-receipt', 'knowledge', 'skill', 'event'],
    ['action-proposal'],
    5,
    [
      'Turn a chosen route into one bounded action proposal.',
      'Name its targets, expected and forbidden changes and confirmation needs.',
      'Use only supplied real objects and allowed capabilities.',
    ],
    [
      'Never invent ids.',
      'Never replace an update by a new object, except through zezaze.generation-prompt.revise.',
      'Never change the canvas, submit work or retry dangerously.',
      'Never treat a command as a success receipt.',
    ],
  ),
  role(
    'verification',
    'deterministic',
    ['program', 'model', 'reuse'],
    ['user-message', 'thread-context', 'brain-conclusion', 'task-notebook', 'zezaze', 'action-receipt', 'knowledge', 'event'],
    ['verification'],
    5,
    [
      'Check requirements, retrieved knowledge, proposals, real receipts and post-action observations.',
      'Check an assigned hidden conversational draft for goal alignment, scope, consistency, feasibility and usefulness.',
      'Report a bounded outcome and recovery candidates.',
    ],
    [
      'Never manufacture receipts or force success over unknown evidence.',
      'Never fail a coherent draft on taste.',
      'Never run recovery or decide that the user is satisfied.',
    ],
  ),
  role(
    'expression',
    'reuse',
    ['reuse', 'model'],
    ['user-message', 'brain-conclusion', 'task-notebook', 'zezaze', 'action-receipt', 'knowledge', 'skill', 'event'],
    ['expression'],
    3,
    [
      'Turn structured conclusions and real events into user-facing thinking flow, questions and confirmations.',
      'Write summaries and failure explanations from the real events.',
      'Use language that matches the real state.',
    ],
    ['Never add or change facts.', 'Never present plans or tool output as completed work.', 'Never invent records, time, cost, state or assets.'],
  ),
];

const rolesById = new Map(brainRoleContracts.map((c) => [c.id as string, c]));
export const findBrainRoleContract = (id: string): BrainRoleContract | undefined => rolesById.get(id);

/** Inserted word for word into the two instructions that write specialised documents. */
export const documentSectionGuidance =
  'Every non-shot document must include sections with one short meaningful unique title and meaningful non-blank content in the exact order for its kind: creative-brief has 7 sections for premise, audience, delivery format, creative goal, style direction, constraints, and open questions; literary-script has 3 flexible sections whose titles and contents form a readable script; story-bible has 6 sections for visual language, palette and lighting, character rules, scene rules, camera rules, and reference assets; handoff-package has 7 sections for project summary, shot timeline, media assets, audio assets, versions and provenance, technical details and cost, and review and open items. Never use generic chapter labels, duplicate section titles, template instructions, future-deliverable promises, or meta commentary as section content. A shot-script must instead include one or more shots with non-blank scene, narrative source, action, emotion, and visual intent.';

/** The relationship roles the generic connection names; the content-materialising ones are refused by it. */
export const connectableRoles: readonly string[] = [
  'text-to-script',
  'document-to-document-conversion',
  'script-to-workbench',
  'workbench-to-storyboard-draft',
  'workbench-shot-to-keyframe-draft',
  'workbench-shot-to-video-draft',
  'image-to-image-reference',
  'image-to-video-first-frame',
  'image-to-video-last-frame',
  'image-to-video-reference',
  'node-to-revision',
  'node-to-alternative',
  'node-to-review-note',
  'image-to-tts-context',
  'image-to-export',
  'video-to-export',
  'music-to-export',
  'tts-to-export',
  'generation-text-slot',
  'shot-bridge-to-image-prompt',
  'shot-bridge-to-video-prompt',
  'shot-bridge-to-storyboard-prompt',
  'export-to-video-input',
];
export const genericConnectionRefusal = 'generic-connection-requires-specialized-action';
/** Roles that only the agent's document actions create, never its generic connection. */
export const specializedOnlyRoles: readonly string[] = ['text-to-script', 'script-to-workbench', 'workbench-to-storyboard-draft'];

const flagged = { requiresConfirmation: true } as const;
const observedOnCreate = { allowsObservedFactTargetsOnCreate: true } as const;
const entry = (id: string, operation: string, instruction: string, flags: Partial<CapabilityEntry> = {}): CapabilityEntry => ({
  id,
  operation,
  ...flags,
  instruction,
});

export const zezazeCapabilityCatalog: readonly CapabilityEntry[] = [
  entry('zezaze.agent-change.undo', 'undo', 'Undo the agent’s latest reversible canvas change. Give no targets, target versions or change scope; the input holds only operationId, copied exactly from the current agent-change fact (zezaze-agent-change:current) whose status is applied. Nothing else may change; claim success only after the change reads back as undone.'),
  entry('zezaze.agent-change.redo', 'redo', 'Restore the agent change that was undone last. Give no targets, target versions or change scope; the input holds only operationId, copied exactly from the current agent-change fact whose status is undone. Nothing else may change; claim success only after the change reads back as applied again.'),
  entry('zezaze.continuity-standard.set', 'update', 'Make one observed node, at its exact observed version, the active character, scene or style standard of one slot. The input holds only slot (a stable lowercase identifier), role (character, scene or style) and label; the change scope is the node with continuityStandards. It replaces the active standard of that slot and nothing else; claim success only after the assignment reads back with the exact source version.', flagged),
  entry('zezaze.editable-content.duplicate', 'derive', 'Make one separate editable copy of one observed text note, creative document, production table, image, storyboard, video, music, speech or 3D director draft. The input holds only a title; the change scope is exactly the source with content. The copy never takes approval, production or task state, media, bindings, relationships or group membership; uploads, result and export nodes, groups and split outputs are unsupported. Claim success only after the isolated copy reads back.'),
  entry('zezaze.creative-document.derive', 'derive', 'Derive one populated specialised document of a different kind from one observed creative document at its exact revision. The input holds title, documentKind, creationReason and the sections or shots of the new document; the change scope is the source with source. ' + documentSectionGuidance + ' The new document binds the exact source revision and one real source relationship; claim success only after both read back.'),
  entry('zezaze.creative-document.specialized.create', 'create', 'Create one populated creative-brief, literary-script, shot-script or story-bible document (never a handoff-package) with the whole first draft in this one action. The input holds title, documentKind, creationReason and the sections or shots; there are no targets or change scope. ' + documentSectionGuidance + ' Claim success only after the populated document reads back.'),
  entry('zezaze.project-handoff.create', 'create', 'The only way to create a handoff-package document: target exactly the observed fact zezaze-delivery-audit:current at its current version. The input holds exactly title, creationReason, auditVersion (equal to that version) and seven ordered sections; the change scope is only deliveryManifest on the audit. It creates no media, exports no file and claims no delivery approval; claim success only after the document and its manifest read back.', observedOnCreate),
  entry('zezaze.project-handoff.export', 'export', 'Export one approved handoff-package document at its exact approved revision after the user confirms and chooses the destination folder. The input is empty: the destination never comes from the model and is never stored in the action. The change scope is only deliveryExport; the path never appears in canvas state, history or output. Claim success only after the package write and the read-back of its receipt.', flagged),
  entry('zezaze.node.move', 'update', 'Move one observed node at its exact version. The input holds exactly either position {x, y} (absolute and finite) or placement {referenceNodeId, referenceVersion, direction right, left, above or below, minimumGap {unit pixels, target-width or target-height, value finite and not negative}}; the change scope is the node with position. The nearest collision-free position is chosen; a position-locked node never moves and nothing else changes. Claim success only after the final position reads back.'),
  entry('zezaze.nodes.layout', 'update', 'Move two or more observed nodes to explicit absolute positions in one reversible change. The input holds exactly positions, a list with one item {nodeId, x, y} per target, never an object keyed by id; the change scope is each target with position. Never a locked node or a group that holds one; content, relationships and groups stay; claim success only after every position reads back.', flagged),
  entry('zezaze.nodes.delete', 'delete', 'Delete two or more observed nodes at their exact versions. The input is empty; the change scope is each target with node. The deletion closure (group members, owned bridges) must equal the confirmed set, and only edges that touch a deleted node go; the whole snapshot is restored if verification fails. Claim success only after the remaining canvas reads back.', flagged),
  entry('zezaze.group.create', 'derive', 'Create one named group at the canvas root from two or more observed members that are neither groups nor inside a group. The input holds only title and an optional workflowStage; the change scope is groupMembership on every member. Content, relationships and absolute positions stay; claim success only after the group and its members read back.'),
  entry('zezaze.group.patch', 'update', 'Rename one observed group and/or add or remove observed members. The input holds only groupId, title, addMemberIds and removeMemberIds, with at least one real change and no id both added and removed; the change scope is groupName and/or memberSet on the group and groupMembership on each changed member. Absolute positions stay; claim success only after the group reads back.'),
  entry('zezaze.storyboard-draft.derive', 'derive', 'Derive one storyboard draft from one observed production table at its exact revision. The input holds title and optional selectedRowIds; the change scope names the source rows. It creates a bridge node bound to the exact revision and rows, an edge from the table to the bridge and an edge from the bridge to the draft with role shot-bridge-to-storyboard-prompt; nothing is submitted. Claim success only after all three read back.'),
  entry('zezaze.storyboard-draft.patch', 'update', 'Change only the description and/or referenceIndex of named frames of one observed storyboard draft. The input holds patches, each {frameId, changes}; the change scope names those frames as row ids with the changed fields. Other frames and settings stay; claim success only after every changed frame reads back.'),
  entry('zezaze.storyboard-draft.configure', 'update', 'Change gridRows and/or gridCols (integers 1 to 9) and/or the registered model setting of one observed storyboard draft, given as modelId, size and requestAspectRatio together. The change scope is the changed fields, model for modelId. Frames stay; claim success only after every changed field reads back.'),
  entry('zezaze.storyboard-draft.preview-grid', 'derive', 'Derive one local grid-preview image result (an export-image node with one source edge) from one observed storyboard draft. The input is empty and the change scope is derivedResult. No provider is called and nothing costs; claim success only after the preview reads back.'),
  entry('zezaze.image-draft.create', 'create', 'Create one image draft and one editable text node holding the whole prompt, joined by one generation-text-slot edge whose main-prompt input transmits. The input holds exactly title, prompt, modelId, size and aspectRatio of a registered model combination; there are no targets or change scope. Nothing is submitted; claim success only after the draft, its prompt note and the edge read back.'),
  entry('zezaze.image-draft.configure', 'update', 'Change only modelId, size and/or aspectRatio of one observed image draft; the combination must be registered. The change scope is the changed fields, model for modelId. The prompt binding stays; claim success only after the settings read back.'),
  entry('zezaze.video-draft.create', 'create', 'Create one video draft, its prompt text node and a transmitting main-prompt slot edge. The input holds exactly title, prompt, modelId, duration, aspectRatio, size and imageMode of a registered model. Nothing is submitted; claim success only after all three read back.'),
  entry('zezaze.music-draft.create', 'create', 'Create one music draft, its prompt text node (the body may be empty for instrumental music) and a transmitting slot edge. The input holds exactly title, prompt, style, modelId, mode, vocalGender, sampleRate and bitrate. Nothing is submitted; claim success only after all three read back.'),
  entry('zezaze.tts-draft.create', 'create', 'Create one speech draft, its script text node and a transmitting slot edge. The input holds exactly title, a non-empty prompt, modelId, mode, voiceId, voice2Id and speed. Nothing is submitted; claim success only after all three read back.'),
  entry('media.image.submit', 'submit', 'Submit one observed image draft at its exact version. The input holds exactly quantity, an integer from 1 to the model’s maximum; one confirmation covers that many independent tasks, each with its own result node and receipt. The change scope is only generation; claim a submission only from its provider receipt.'),
  entry('media.storyboard.submit', 'submit', 'Submit one observed storyboard draft as one image request. The input is empty and the change scope is generation. The prompt comes from the frame prompts in grid order; an ordinary storyboard sends one grid-layout reference image, a long-poster or product-detail-page sends none and forbids grid marks; one connected export-image placeholder receives the result. Claim a submission only from its provider receipt.', flagged),
  entry('media.video.submit', 'submit', 'Submit one observed text-to-video draft (image mode none only). The input is empty and the change scope is generation; claim a submission only from its provider receipt.'),
  entry('media.music.submit', 'submit', 'Submit one observed music draft. The input is empty and the change scope is generation; claim a submission only from its provider receipt.'),
  entry('media.tts.submit', 'submit', 'Submit one observed speech draft. The input is empty and the change scope is generation; claim a submission only from its provider receipt.'),
  entry('zezaze.media-result.review', 'review', 'Formally accept or reject one delivered media result at its exact version. The input holds exactly decision (accepted or rejected) and a non-empty reason; the change scope is reviewDecisions. Media and settings stay; only the review receipt proves the decision.', flagged),
  entry('zezaze.image.crop', 'derive', 'Crop one usable observed image into a separate result. The input holds exactly aspectRatio, one of "free", "1:1", "16:9", "9:16", "4:3", "3:4"; the change scope is derivedResult. It is local and costs nothing; the source stays; claim success only after the result reads back.'),
  entry('zezaze.video.trim', 'derive', 'Trim one usable observed video into a separate result. The input holds exactly startSeconds and endSeconds with 0 <= start < end <= the known duration; the change scope is derivedResult. The source stays; claim success only after the result reads back.'),
  entry('zezaze.video-frame.extract', 'derive', 'Extract one frame of a usable observed video as a separate image. The input holds exactly timestampSeconds within the known duration; the change scope is derivedResult. The source stays; claim success only after the result reads back.'),
  entry('zezaze.note.create', 'create', 'Create one ordinary text node. The input may be empty (default title, empty body) or hold title and/or content, kept exactly, Markdown whitespace included; there are no targets or change scope. Claim success only after the note reads back.'),
  entry('zezaze.notes.batch-create', 'create', 'Create two to twelve text nodes as one atomic batch. The input holds exactly items, a list of {title, content} and nothing else; each note gets a fresh node id and a fresh revision id and stays ungrouped and unconnected. The rest of the canvas stays; claim success only after every note reads back.'),
  entry('zezaze.generation-prompt.revise', 'update', 'Branch-revise an observed prompt note that feeds a generation node with run evidence. The input holds exactly targetRevisionId and content and an optional title; the change scope is the note with transmit. A new note carries the complete prompt (transmit on), the old note and its slot edges switch to preview, new transmitting edges go to every bound generation node, whose local prompt follows. Claim success only after all of it reads back.'),
  entry('zezaze.generation-prompt.inplace-patch', 'update', 'Overwrite a prompt note already used by a generation in place, only on the user’s explicit request. The input holds exactly targetRevisionId and content; the change scope is the note with content. Title and relationships stay; claim success only after the body reads back.', flagged),
  entry('zezaze.note.patch', 'update', 'Replace the body of one observed text note that no generation run used. The input holds exactly targetRevisionId and content; the change scope is the note with content. The title stays; claim success only after the body reads back.'),
  entry('zezaze.note.title.patch', 'update', 'Change only the title of one observed text note. The input holds exactly currentTitle and title; the change scope is the note with title. The body stays byte for byte; claim success only after the title reads back.'),
  entry('zezaze.notes.batch-patch', 'update', 'Replace the bodies of two to twelve observed notes as one atomic batch. The input holds exactly items, a list of {targetId, targetRevisionId, content}, one per target; the change scope has one entry per target with content. Everything else stays; claim success only after every body reads back.'),
  entry('zezaze.creative-document.create', 'create', 'Create one freeform creative document. The input holds title and non-empty content; there are no targets or change scope. Claim success only after the document reads back.'),
  entry('zezaze.creative-document.patch', 'update', 'Replace section bodies of one observed creative document at its exact revision. The input holds targetRevisionId and patches of {sectionId, content}; the change scope has one entry per patch with the section id as row id and content. Other sections stay; claim success only after the new revision reads back.'),
  entry('zezaze.creative-document.approve', 'approve', 'Formally accept the current revision of one observed creative document. The input holds exactly targetRevisionId; the change scope is approval. Content stays; claim success only after the approval reads back.', flagged),
  entry('zezaze.production-table.create', 'create', 'Create one production table. The input holds title and non-empty rows, each with shotNumber, scene, durationSeconds (finite, not negative), shotSize, camera, visualDescription, dialogue (may be empty), soundDirection, imagePrompt and videoPrompt, written in the user’s language. Claim success only after the table reads back.'),
  entry('zezaze.composition-workbench.create', 'create', 'Create one composition workbench. The input holds exactly title, projectKind (product-detail-page or presentation) and two to nine sections of exactly title, purpose, copy and visualPrompt. Claim success only after the workbench reads back.'),
  entry('zezaze.production-table.import-spreadsheet', 'create', 'Import one attached CSV or XLSX as a new production table after the user confirms the mapping. The input holds exactly title, attachmentIndex, format and mapping of the ten row fields to a source header or null; scene and visualDescription are required and a header is used once. Existing objects stay; claim success only after the table reads back.', flagged),
  entry('zezaze.production-table.patch', 'update', 'Patch rows of one observed production table at its exact revision. The input holds targetRevisionId and patches of {rowId, changes}; the change scope names those rows and fields. Other rows stay; claim success only after the new revision reads back.'),
  entry('zezaze.production-table.append-rows', 'update', 'Append complete new rows without shotNumber to one observed production table (they are numbered after the existing rows). No exact duplicates, at most 60 rows in all (MAX_STORYBOARD_SHOT_ROWS); the change scope is the table with appendedRows. Claim success only after the new revision reads back.'),
  entry('zezaze.production-table.delete-row', 'delete', 'Delete one unprotected row without production history from one observed production table. The input holds exactly targetRevisionId and rowId; the change scope is the table, the row id and row. At least one row remains; claim success only after the new revision reads back.', flagged),
  entry('zezaze.production-table.downstream-image-draft.create', 'derive', 'Create one image draft from one row of an observed production table. The input holds exactly targetRevisionId, rowId, title, modelId, size and aspectRatio; the prompt comes only from the row’s imagePrompt. The change scope is the row with downstream. It marks the row ready and creates a single-shot bridge node (role shot-bridge-to-image-prompt, transmitting main-prompt slot) and the workbench-to-bridge edge; claim success only after all of it reads back.'),
  entry('zezaze.production-table.approve', 'approve', 'Formally accept the current revision of one observed production table. The input holds exactly targetRevisionId; the change scope is approval. Rows stay; claim success only after the approval reads back.', flagged),
  entry('zezaze.production-table.visual-composition-draft.create', 'derive', 'Create one long vertical storyboard (long-poster or product-detail-page) from two to nine ordered rows of an observed production table. The input holds exactly targetRevisionId, rowIds, title, artifactKind, modelId, size and aspectRatio; the change scope has one downstream entry per row. A multi-row bridge is frozen to the revision; gridRows equals the row count, gridCols is 1 and there is one prompt slot per row. Claim success only after all of it reads back.'),
  entry('zezaze.production-table.presentation-draft.derive', 'derive', 'Derive one presentation storyboard overview from two to nine pages of an observed presentation workbench. The input holds exactly targetRevisionId, rowIds, title, modelId, size and aspectRatio; the change scope has one downstream entry per page. One frame and one prompt slot per page; claim success only after all of it reads back.'),
  entry('zezaze.production-reference.migrate', 'update', 'Move one observed document or workbench reference from an exact source revision to the source node’s current revision. The input holds ownerRevisionId, sourceNodeId, fromRevisionId, toRevisionId, and ownerRowId for a row; the change scope is references. Other references stay; claim success only after the owner’s new revision reads back.', flagged),
  entry('zezaze.node.delete', 'delete', 'Delete one observed non-group node at its exact version. The input is empty; the change scope is the node with node. Claim success only after the node no longer reads back.', flagged),
  entry('zezaze.node.connect', 'connect', 'Connect two observed nodes, source first. The input is empty, or holds exactly role when several registered roles fit; the change scope is both targets with connections. Never a role that materialises or rewrites content; claim success only after exactly one new edge reads back. Registered roles: ' + connectableRoles.join(', ') + '.', flagged),
  entry('zezaze.node.disconnect', 'delete', 'Remove the one current edge between two observed nodes, source first. The input is empty; the change scope is both targets with connections; the edge id is resolved from the live canvas. Claim success only after the edge no longer reads back.', flagged),];

const capabilitiesById = new Map(zezazeCapabilityCatalog.map((c) => [c.id, c]));
/** Ids are compared exactly, case and punctuation included. */
export const findZezazeCapability = (id: string): CapabilityEntry | undefined => capabilitiesById.get(id);
