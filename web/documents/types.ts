// The three revisioned production documents held as node data: the creative
// document, the production table and the text note, with their records.
export type CreativeDocumentKind = 'freeform' | 'creative-brief' | 'literary-script' | 'shot-script' | 'story-bible' | 'handoff-package';
export type RevisionStatus = 'draft' | 'approved' | 'superseded';
export type ShotStatus = 'draft' | 'ready' | 'generating' | 'review' | 'accepted' | 'needs-rework';
export type ProductionStage = 'storyboard' | 'keyframe' | 'video';

export interface ProductionReference {
  nodeId: string;
  assetId?: string;
  revisionId?: string;
  rowId?: string;
  label?: string;
  roles?: string[];
}

export interface DocumentSection {
  id: string;
  title?: string;
  content: string;
  required: boolean;
}

export interface ScriptShot {
  shotId: string;
  displayNumber: string;
  scene: string;
  narrativeSource: string;
  action: string;
  dialogue: string;
  emotion: string;
  visualIntent: string;
}

export interface TextSourceBinding {
  id: string;
  sourceNodeId: string;
  sourceRevisionId: string;
  start?: number;
  end?: number;
  createdAt: number;
}

export interface DocumentSourceBinding {
  id: string;
  sourceNodeId: string;
  sourceRevisionId: string;
  createdAt: number;
}

export interface CreativeRevision {
  id: string;
  title: string;
  status: RevisionStatus;
  sections: DocumentSection[];
  shots?: ScriptShot[];
  references: ProductionReference[];
  sourceBindings: TextSourceBinding[];
  documentSourceBindings?: DocumentSourceBinding[];
  createdAt: number;
  updatedAt: number;
  parentRevisionId?: string;
  approvedAt?: number;
  approvalDecisionId?: string;
  [key: string]: unknown;
}

export interface CreativeDocument {
  schemaVersion: 2;
  documentKind: CreativeDocumentKind;
  activeRevisionId: string;
  approvedRevisionId: string | null;
  revisions: CreativeRevision[];
  templateId?: string;
  [key: string]: unknown;
}

export interface TextRevision {
  id: string;
  markdown: string;
  status: 'working' | 'sealed';
  createdAt: number;
  updatedAt: number;
  parentRevisionId?: string;
  sealedAt?: number;
}

export interface TextDocument {
  schemaVersion: 1;
  activeRevisionId: string;
  revisions: TextRevision[];
  [key: string]: unknown;
}

export interface FieldMetadata {
  isUserProtected: boolean;
  updatedAt: number;
  /** The script revision a protected field was last decided against. */
  lastResolvedScriptRevisionId?: string;
}

export interface ProductionRow {
  id: string;
  shotRevisionId: string;
  shotNumber: string;
  scene: string;
  durationSeconds: number;
  shotSize: string;
  camera: string;
  visualDescription: string;
  characterRefs: ProductionReference[];
  sceneRefs: ProductionReference[];
  propRefs: ProductionReference[];
  dialogue: string;
  soundDirection: string;
  imagePrompt: string;
  videoPrompt: string;
  fieldMetadata: Record<string, FieldMetadata>;
  sourceShotId?: string;
  sourceShotFingerprint?: string;
  scriptSourceAnchors?: Record<string, unknown>[];
  [key: string]: unknown;
}

export interface ScriptSourceBinding {
  id: string;
  sourceNodeId: string;
  sourceRevisionId: string;
  sourceMode: 'approved' | 'draft';
  createdAt: number;
}

export interface SourceReviewDecision {
  sourceNodeId: string;
  sourceRevisionId: string;
  decision: 'keep-current';
  createdAt: number;
}

export interface StageState {
  status: ShotStatus | string;
  candidateRefs: ProductionReference[];
  acceptedRef?: ProductionReference;
  updatedAt: number;
}

export interface RowProduction {
  rowId: string;
  plannedRevisionId: string;
  status: ShotStatus | string;
  relationIds: string[];
  taskIds: string[];
  resultRefs: ProductionReference[];
  estimatedCost: number | null;
  actualCost: number | null;
  updatedAt: number;
  stages?: Partial<Record<ProductionStage, StageState>>;
  /** The last generation failure of the row's still. */
  error?: string;
}

export interface ProductionRevision {
  id: string;
  status: RevisionStatus;
  rows: ProductionRow[];
  references: ProductionReference[];
  scriptSourceBindings: ScriptSourceBinding[];
  createdAt: number;
  updatedAt: number;
  approvedAt?: number;
  approvalDecisionId?: string;
  [key: string]: unknown;
}

export interface ProductionTable {
  schemaVersion: 1;
  templateId: 'shot-list';
  activeRevisionId: string;
  approvedRevisionId: string | null;
  revisions: ProductionRevision[];
  productionByRowId: Record<string, RowProduction>;
  sourceReviewDecisions: SourceReviewDecision[];
  [key: string]: unknown;
}

export const productionStages: readonly ProductionStage[] = ['storyboard', 'keyframe', 'video'];
export const maxProductionRows = 60;
export const newId = () => crypto.randomUUID();
