// Stand-in for the agent's side panel: a header with the panel's name and a close button.
import { PendingPanel } from '../shell/ui';

export const AgentPanel = ({ onClose }: { onClose: () => void }) => <PendingPanel titleKey="zezazeAgent.v2.title" onClose={onClose} />;
