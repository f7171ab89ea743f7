// Stand-in for the storage page: a header with the page's name and a close button.
import { PendingPanel } from '../shell/ui';

export const StoragePage = ({ onClose }: { onClose: () => void }) => <PendingPanel titleKey="sidebar.storage" onClose={onClose} />;
