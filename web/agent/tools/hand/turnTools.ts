// The tools a main-brain turn offers after the runtime's read tools, created
// afresh for every turn with that turn's hand and confirmation context, in the
// one order the model sees them; and the bindings the runtime classifies each
// tool's effect with.
import { create_guidance_package_selection, type GuidancePackageSelection } from '../../runtime/knowledge/knowledgeRegistry';
import type { TurnToolContext, ToolFamily } from '../../runtime/brain/mainBrainPerception';
import type { ReliableHandCoordinationContext } from '../../runtime/hands/writeLifecycle';
import { reliableHandFor } from '../../runtime/hands/handRegistry';
import { capabilityOfTool } from '../bindings';
import { createCanvasConfirmationTools } from './confirmationTools';
import { createReliableHandWriteTools, createStoryboardWorkbenchTools } from './directTools';
import { createApprovalConfirmationTools, createStoryboardDeletionConfirmationTools } from './documentConfirmations';
import { createGenerationConfirmationTools } from './generationConfirmations';
import { createGuidanceTools, ProfessionalConsultationSession, type GuidanceToolParts } from './guidanceTools';
import { createProjectContinuityFactsTool, createProjectMemoryTools, type ContinuitySource, type MemoryToolParts } from './memoryTools';
import type { ConfirmationToolContext } from './pendingAction';
import type { MainBrainReliableHand } from './canvasHand';
import { createSpreadsheetTools } from './spreadsheetTools';

/** What a turn's writes and confirmations are coordinated with, built over the turn's one guidance selection and session. */
export interface TurnGuidance {
  selection: GuidancePackageSelection;
  session: ProfessionalConsultationSession;
}

export interface TurnToolParts {
  /** The reliable hand of the turn's project and thread, coordinated when the turn is. */
  hand(context: TurnToolContext, coordination: ReliableHandCoordinationContext | undefined): MainBrainReliableHand;
  /** What the turn's confirmation tools read through and save to. */
  confirmation(context: TurnToolContext, coordination: ReliableHandCoordinationContext | undefined): ConfirmationToolContext;
  /** The turn's coordination context, when the runtime coordinates turns. */
  coordination?(context: TurnToolContext, guidance: TurnGuidance): ReliableHandCoordinationContext | undefined;
  continuity?(context: TurnToolContext): ContinuitySource;
  memory?(context: TurnToolContext): MemoryToolParts;
  /** The skills and the consultation session of the turn's guidance tools (built-in skills and a fresh session by default). */
  guidance?(context: TurnToolContext): GuidanceToolParts;
  /** The turn's attachments by index (data URLs) for the spreadsheet tools; none offers no spreadsheet tool. */
  attachments?(context: TurnToolContext): readonly unknown[];
}

/** One family whose tools come in the catalogue's order; a part the runtime does not supply adds none. */
export function mainBrainToolFamily(parts: TurnToolParts): ToolFamily {
  return (context) => {
    const given = parts.guidance?.(context) ?? {};
    const guidance: TurnGuidance = { selection: given.selection ?? create_guidance_package_selection(), session: given.session ?? new ProfessionalConsultationSession() };
    const coordination = parts.coordination?.(context, guidance);
    const hand = parts.hand(context, coordination);
    const confirmation = parts.confirmation(context, coordination);
    const memory = parts.memory?.(context);
    const continuity = parts.continuity?.(context);
    return [
      ...(continuity ? [createProjectContinuityFactsTool(continuity)] : []),
      ...createGuidanceTools({ ...given, ...guidance }),
      ...createReliableHandWriteTools(hand),
      ...createApprovalConfirmationTools(confirmation),
      ...(parts.attachments ? createSpreadsheetTools(confirmation, parts.attachments(context)) : []),
      ...createStoryboardWorkbenchTools(hand),
      ...createStoryboardDeletionConfirmationTools(confirmation, hand),
      ...(memory ? createProjectMemoryTools(memory) : []),
      ...createCanvasConfirmationTools(confirmation),
      ...createGenerationConfirmationTools(confirmation),
    ];
  };
}

/** A bound tool takes its capability's effect; the runtime classifies the rest by name. */
export const mainBrainToolBindings = {
  capabilityOfTool,
  handEffect: (capabilityId: string) => reliableHandFor(capabilityId)?.effect,
};
